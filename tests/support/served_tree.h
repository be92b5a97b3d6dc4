// An update server for a behaviour test: a temporary folder laid out as the vendor's server,
// with archives made by the host's 7-Zip, served over HTTP on loopback.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "platform/sim/sim_programs.h"
#include "rehearse/update_server.h"
#include "support/machine_builder.h"
#include "support/setup_harness.h"

namespace testing_support {

class ServedTree {
 public:
  static constexpr const char* kCommon = "FTP/Update/Common/Setup/";

  ServedTree() : root_(simtest::MakeTempFolder()) {
    File(std::string(kCommon) + "7za.exe", "#sim-program\nsigned=yes\ntool=7za\n");
  }
  ~ServedTree() {
    server_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  ServedTree(const ServedTree&) = delete;
  ServedTree& operator=(const ServedTree&) = delete;

  // A file of the common folder.
  ServedTree& Common(const std::string& name, const std::string& bytes) { return File(std::string(kCommon) + name, bytes); }
  // A file of the example server's common folder, as it is in the source tree.
  ServedTree& ExampleCommon(const std::string& name) {
    std::ifstream in(std::string(SOURCE_DIR) + "/examples/update-server/" + kCommon + name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << name;
    return Common(name, bytes);
  }
  // A 7-Zip archive in the common folder holding these files (relative paths; a name ending in
  // "/" is an empty folder).
  ServedTree& CommonArchive(const std::string& name, const std::map<std::string, std::string>& entries) {
    std::filesystem::path staging = simtest::MakeTempFolder();
    for (const auto& [path, bytes] : entries) {
      if (!path.empty() && path.back() == '/') {
        std::filesystem::create_directories(staging / path);
        continue;
      }
      std::filesystem::create_directories((staging / path).parent_path());
      std::ofstream(staging / path, std::ios::binary) << bytes;
    }
    std::filesystem::path archive = root_ / kCommon / name;
    std::filesystem::create_directories(archive.parent_path());
    int code = sim::RunHostProgram({"7z", "a", "-bd", "-y", archive.string(), (staging / "*").string()});
    EXPECT_EQ(code, 0) << "7z could not make " << name;
    std::filesystem::remove_all(staging);
    return *this;
  }
  ServedTree& File(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path, std::ios::binary) << bytes;
    return *this;
  }

  // Starts serving (once) and gives the address.
  std::wstring Address() {
    if (!server_) {
      std::string error;
      server_ = rehearse::UpdateServer::Start(root_, error);
      EXPECT_TRUE(server_) << error;
    }
    std::string a = server_->Address();
    return std::wstring(a.begin(), a.end());
  }

 private:
  std::filesystem::path root_;
  std::unique_ptr<rehearse::UpdateServer> server_;
};

// A main window object on the PC, created with its lists filled but not shown, downloading from
// server into C:\Src\ and installing into C:\POS\ (both made on the PC), as an install step sees it.
inline std::unique_ptr<Harness> StepHarness(const std::wstring& server, simtest::MachineBuilder b) {
  auto h = std::make_unique<Harness>(b.Folder(L"C:\\Src").Folder(L"C:\\POS").Open());
  h->settings().updateServerAddress = server;
  setup::TSetupMainForm& form = h->NewForm();
  form.FormCreate(&form);
  form.FillCaptionsAndLists();
  form.run.SourceFolder = L"C:\\Src\\";
  form.SetupFolderEdit->caption = L"C:\\POS\\";
  return h;
}

// Whether the window's control registration was asked to register this file (it notes every
// call in a "RegisterControl" step naming the file).
inline bool RegisterControlCalled(const Harness& h, const std::wstring& file) {
  for (const auto& e : h.Events("control"))
    if (e.Get("op") == L"register" && e.Get("path") == file) return true;
  return false;
}

}  // namespace testing_support
