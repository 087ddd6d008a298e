# SPDX-License-Identifier: MIT
"""The preamble of the scripts that call the module under a lowered
address-space limit (the tests of MemoryError)."""

# Calls under an address-space limit `headroom` bytes over the process's
# size, in a subprocess: outcome() is "ok", "MemoryError" or what else
# `call` (fenwold.tetrachoric unless given) raised.  The stack is grown
# first by some 3 MiB (the C recursion of json's decoder): a stack grows
# page by page, and growth past the limit is a SIGSEGV.  The calls are the
# main thread's: another thread's allocations would come from its arena,
# whose address space glibc holds from the arena's start.
LIMITED_CALLS = r"""
import collections, json, resource, sys, warnings
import numpy as np, pandas as pd, fenwold
warnings.simplefilter("ignore")

def address_space():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024

def outcome(data, headroom, threads=None, call=fenwold.tetrachoric):
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + headroom, hard))
    try:
        call(data, threads=threads)
        return "ok"
    except MemoryError:
        return "MemoryError"
    except Exception as error:
        return "%s: %s" % (type(error).__name__, error)
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))

sys.setrecursionlimit(30000)
json.loads("[" * 20000 + "]" * 20000)
sys.setrecursionlimit(1000)
rng = np.random.default_rng(5)
"""
