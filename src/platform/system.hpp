// The thin layer between the program and the operating system.
//
// Every system call the program makes (reading, writing, opening, closing,
// file status, terminal control, waiting for input, allocation and the
// free-block probe) goes through the current System, so that a test can put
// a replacement in its place and drive every error path on a healthy
// machine.  Results and errno follow the POSIX calls they stand for.
#ifndef FENWOLD_PLATFORM_SYSTEM_HPP
#define FENWOLD_PLATFORM_SYSTEM_HPP

#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>

namespace fenwold {

class System {
 public:
  virtual ~System() = default;

  virtual ssize_t Read(int descriptor, void* buffer, std::size_t size);
  virtual ssize_t Write(int descriptor, const void* buffer, std::size_t size);
  virtual int Open(const char* path, int flags, mode_t mode);
  virtual int Close(int descriptor);
  virtual int FileStatus(int descriptor, struct stat* status);

  virtual bool IsTerminal(int descriptor);
  virtual int GetTerminalSettings(int descriptor, termios* settings);
  virtual int SetTerminalSettings(int descriptor, const termios* settings);
  // Waits up to timeoutMilliseconds for input: 1 ready, 0 timed out, -1 failed.
  virtual int WaitForInput(int descriptor, int timeoutMilliseconds);

  virtual void* Allocate(std::size_t size);
  virtual void Release(void* block);
  // True when a block of more than `bytes` bytes can be allocated now.
  virtual bool FreeBlockExceeds(std::size_t bytes);
};

// The System in use: the real one unless a test has put another in place.
System& Os();

// Puts `replacement` in place (nullptr restores the real one); returns the
// one it replaced.
System* ReplaceSystem(System* replacement);

}  // namespace fenwold

#endif
