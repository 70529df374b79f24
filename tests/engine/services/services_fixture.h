// The service modules started as the core starts them, in a folder of the test's own that is the
// current folder while the test runs. A fresh error code per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"

namespace services_test {

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The error code since the last call, then cleared.
  int TakeError() {
    const int e = error;
    error = 0;
    return e;
  }
  // A string returned by a command, freed through the core's callback.
  static std::string Take(char* text);

  std::filesystem::path folder;  // the test's own folder (the current folder)
  int error = 0;

 private:
  std::filesystem::path saved_;
};

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::filesystem::path& path, const std::string& text);

// Starts a hidden window and the display once per test program; false without a device.
bool StartDisplay();

}  // namespace services_test
