// SPDX-License-Identifier: MIT
// The command line's --format=svg: the program writes the heatmap picture of
// the matrix, and the committed examples/tenitems.svg is the picture the
// program makes of examples/tenitems.dat now.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "e2e/program_runner.hpp"

namespace fenwold_e2e {
namespace {

// Runs the program on `data` with --format=svg into `output`; the exit
// status, or -1 when it did not exit.  The program runs through the shell,
// on a command line built here.
int RunSvg(const std::string& data, const std::string& output) {
  const std::string command = std::string("'") + ProgramPath() + "' --format=svg '" + data +
                              "' -o '" + output + "'";
  const int status = std::system(command.c_str());  // NOLINT(cert-env33-c)
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// examples/small.dat: its matrix is in README.md (pairs 1-2 0.2646164, 2-3
// 0.7230631, 4-5 0.6271972), so its cells show 0.26, 0.72 and 0.63.
TEST(CommandLineSvg, WritesThePictureOfTheMatrix) {
  TempDir dir;
  ASSERT_EQ(RunSvg(ExamplesFolder() + "/small.dat", dir.PathOf("small.svg")), 0);
  const std::string svg = dir.ReadFile("small.svg");
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0U);
  ASSERT_GE(svg.size(), 7U);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  for (const char* text : {">0.26</text>", ">0.72</text>", ">0.63</text>", ">1.00</text>",
                           ">item1</text>", ">item5</text>"}) {
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  }
}

TEST(CommandLineSvg, CommittedExamplePictureIsCurrent) {
  TempDir dir;
  ASSERT_EQ(RunSvg(ExamplesFolder() + "/tenitems.dat", dir.PathOf("tenitems.svg")), 0);
  std::ifstream committed(ExamplesFolder() + "/tenitems.svg", std::ios::binary);
  ASSERT_TRUE(committed) << "examples/tenitems.svg is missing: make it with `make examples`";
  const std::string expected(std::istreambuf_iterator<char>(committed), {});
  EXPECT_TRUE(dir.ReadFile("tenitems.svg") == expected)
      << "examples/tenitems.svg is out of date: remake it with `make examples`";
}

}  // namespace
}  // namespace fenwold_e2e
