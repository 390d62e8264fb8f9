#pragma once
#include <gtest/gtest.h>

#include "platform/base/dos_error.h"

// The end of a program as the tests see it: the ExitRequest the code under test throws.
namespace tovik::test {

// The code ExitOf gives when f returned instead of ending the program.
inline constexpr int RETURNED = -1;

// Runs f and gives the exit it requested, or code RETURNED without lines when it returned.
template <typename F>
ExitRequest ExitOf(F&& f) {
  try {
    f();
  } catch (const ExitRequest& exit) {
    return exit;
  }
  return ExitRequest{RETURNED, {}};
}

// As ExitOf, for a run that must end: returning is a test failure.
template <typename F>
ExitRequest ExpectExit(F&& f) {
  ExitRequest exit = ExitOf(f);
  if (exit.Code == RETURNED) {
    ADD_FAILURE() << "the program did not end";
  }
  return exit;
}

}  // namespace tovik::test
