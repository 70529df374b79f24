// The FTP module against a local pyftpdlib server: connect, list, put, get, delete, downloads in
// steps with their progress, and failures.
#include <algorithm>
#include <fstream>
#include <tuple>

#include "engine/services/ftp_api.h"
#include "services_fixture.h"
#include "tests/support/local_ftp_server.h"

namespace services_test {
namespace {

class FtpModuleTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    ASSERT_TRUE(server.Start(folder / "served")) << "pyftpdlib did not start";
    FtpConstructor(nullptr);
    FtpSetErrorHandler(&error);
    FtpPassCoreData(&g_CoreData);
    host = "127.0.0.1:" + std::to_string(server.port());
  }
  void TearDown() override {
    FtpDestructor();
    server.Stop();
    ServicesTest::TearDown();
  }
  int Connect(const char* password = ftp_test::LocalFtpServer::kPassword) {
    return ApiFtpConnect(host.c_str(), ftp_test::LocalFtpServer::kUser, password);
  }
  std::string Served(const std::string& name) {
    std::ifstream in(folder / "served" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  ftp_test::LocalFtpServer server;
  std::string host;
};

TEST_F(FtpModuleTest, PutListGetDelete) {
  ASSERT_EQ(Connect(), 1);
  EXPECT_EQ(ApiGetFtpStatus(), 1);
  EXPECT_EQ(Connect(), 0) << "one connection at a time";
  EXPECT_EQ(ApiGetFtpStatus(), 1);

  WriteText(folder / "notes.txt", "remote notes");
  ASSERT_EQ(ApiFtpUploadFileThroughHooks("notes.txt"), 1);
  EXPECT_EQ(Served("notes.txt"), "remote notes");
  std::filesystem::create_directory(folder / "served" / "folder");

  ASSERT_EQ(ApiFtpFindFirst(), 1);
  std::vector<std::tuple<std::string, int, int>> seen;
  do seen.emplace_back(Take(ApiGetFtpFileName()), ApiGetFtpFileType(), ApiGetFtpFileSize());
  while (ApiFtpFindNext());
  std::sort(seen.begin(), seen.end());
  const std::vector<std::tuple<std::string, int, int>> expected = {{"folder", 1, 0},
                                                                   {"notes.txt", 0, 12}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(ApiGetFtpFileType(), -1) << "the listing ended";

  ASSERT_EQ(ApiFtpDownloadFile("notes.txt", "copy.txt"), 1);
  EXPECT_EQ(ReadBytes(folder / "copy.txt").size(), 12u);
  ASSERT_EQ(ApiFtpDeleteRemoteFile("notes.txt"), 1);
  EXPECT_FALSE(std::filesystem::exists(folder / "served" / "notes.txt"));
  EXPECT_EQ(ApiFtpDeleteRemoteFile("notes.txt"), 0);

  ASSERT_EQ(ApiFtpSetDir("folder"), 1);
  EXPECT_EQ(Take(ApiGetFtpDirText()), "folder");
  EXPECT_EQ(ApiFtpSetDir("missing"), 0);
  EXPECT_EQ(ApiGetFtpStatus(), 1) << "the connection still answers";
  EXPECT_EQ(Take(ApiGetFtpErrorText()).substr(0, 3), "550");
  EXPECT_EQ(ApiGetFtpFailure(), 1);
  EXPECT_EQ(ApiGetFtpFailure(), 0) << "cleared by reading";
  EXPECT_EQ(ApiFtpDownloadFile("nothing.bin", "nothing.bin"), 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "nothing.bin"));
  // A failed download leaves the file it was to replace as it was.
  WriteText(folder / "important.txt", "keep me");
  EXPECT_EQ(ApiFtpDownloadFile("nothing.bin", "important.txt"), 0);
  EXPECT_EQ(ReadBytes(folder / "important.txt"), std::vector<uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));

  ApiFtpDisconnectEx(1);
  EXPECT_EQ(ApiGetFtpStatus(), 0);
  EXPECT_EQ(ApiFtpFindFirst(), 0);
  EXPECT_EQ(TakeError(), 0) << "every FTP failure is soft";
}

TEST_F(FtpModuleTest, ABadLoginFailsAndKeepsTheServersAnswer) {
  EXPECT_EQ(Connect("not-the-password"), 0);
  EXPECT_EQ(ApiGetFtpStatus(), 0);
  EXPECT_EQ(ApiGetFtpFailure(), 1);
  const std::string text = Take(ApiGetFtpErrorText());
  EXPECT_EQ(text.substr(0, 3), "530") << text;
  EXPECT_EQ(text.find("not-the-password"), std::string::npos);
  EXPECT_EQ(Connect(), 1) << "a later connect still works";
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(FtpModuleTest, DownloadsInStepsReportTheirProgress) {
  std::ofstream(folder / "served" / "data.bin", std::ios::binary) << std::string(10000, 'd');
  ASSERT_EQ(Connect(), 1);
  EXPECT_EQ(ApiGetFtpProgress(), -1);
  // The listing's size wins over the given one.
  ASSERT_EQ(ApiFtpDownloadFileWithProgress("DATA.BIN", "local.bin", 50), 0) << "names are exact on this server";
  ASSERT_EQ(ApiFtpDownloadFileWithProgress("data.bin", "local.bin", 50), 1);
  EXPECT_EQ(ApiGetFtpProgress(), 0);
  std::vector<int> progress;
  for (int i = 0; i < 5; ++i) {
    ApiFtpProceed();
    progress.push_back(ApiGetFtpProgress());
  }
  EXPECT_EQ(progress, (std::vector<int>{30, 61, 92, 100, -1}));
  EXPECT_EQ(ReadBytes(folder / "local.bin").size(), 10000u);
  ApiFtpTerminate();  // after the end: nothing to end, the file stays
  EXPECT_TRUE(std::filesystem::exists(folder / "local.bin"));

  // Not in the listing: the given size is the expected one, so the percentage can pass 100.
  std::filesystem::create_directory(folder / "served" / "sub");
  std::ofstream(folder / "served" / "sub" / "more.bin", std::ios::binary) << std::string(5000, 'm');
  WriteText(folder / "more.bin", "old");
  ASSERT_EQ(ApiFtpDownloadFileWithProgress("sub/more.bin", "more.bin", 2048), 1);
  ApiFtpProceed();
  EXPECT_EQ(ApiGetFtpProgress(), 150);
  ApiFtpTerminate();  // during a download: the partial file goes, the old one stays
  EXPECT_EQ(ApiGetFtpProgress(), -1);
  EXPECT_EQ(ReadBytes(folder / "more.bin"), std::vector<uint8_t>({'o', 'l', 'd'}));
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_NE(entry.path().filename().string().rfind(".~", 0), 0u) << "left beside: " << entry.path();

  ApiFtpProceed();  // nothing running: the connection is checked and kept
  EXPECT_EQ(ApiGetFtpStatus(), 1);
}

// The server drops the data connection of a download in steps (426) and keeps the control
// connection: the failure is reported at once with its text, the old local file stays,
// and the session stays open for the next command.
TEST_F(FtpModuleTest, ADownloadTheServerAbortsFailsAtOnceAndKeepsTheSession) {
  std::ofstream(folder / "served" / "abort.bin", std::ios::binary) << std::string(20000, 'a');
  WriteText(folder / "local.bin", "old");
  ASSERT_EQ(Connect(), 1);
  // On a loaded machine the failure may already be there when the download starts: then the
  // start fails the same way.
  if (ApiFtpDownloadFileWithProgress("abort.bin", "local.bin", 1) == 1) {
    int proceeds = 0;
    while (ApiGetFtpProgress() != -1 && proceeds < 50) {
      ApiFtpProceed();
      ++proceeds;
    }
    EXPECT_LE(proceeds, 3) << "4096 bytes, then the failure";
  }
  EXPECT_EQ(ApiGetFtpProgress(), -1);
  EXPECT_EQ(ApiGetFtpStatus(), 1) << "the control connection still answers";
  EXPECT_EQ(ApiGetFtpFailure(), 1);
  // The transfer's failure, not the "125 ... Transfer starting" that came before it.
  const std::string stepped = Take(ApiGetFtpErrorText());
  EXPECT_TRUE(!stepped.empty() && stepped[0] != '1') << stepped;
  EXPECT_EQ(ReadBytes(folder / "local.bin"), std::vector<uint8_t>({'o', 'l', 'd'}));
  // The one-call download of the same file fails the same way and keeps the session too.
  EXPECT_EQ(ApiFtpDownloadFile("abort.bin", "local.bin"), 0);
  EXPECT_EQ(ApiGetFtpStatus(), 1);
  EXPECT_EQ(ApiGetFtpFailure(), 1);
  const std::string whole = Take(ApiGetFtpErrorText());
  EXPECT_TRUE(!whole.empty() && whole[0] != '1') << whole;
  EXPECT_EQ(ReadBytes(folder / "local.bin"), std::vector<uint8_t>({'o', 'l', 'd'}));

  // A name that begins with blanks is listed with them and downloads under that name.
  WriteText(folder / "served" / " lead.txt", "leading");
  ASSERT_EQ(ApiFtpFindFirst(), 1);
  std::vector<std::string> names;
  do names.push_back(Take(ApiGetFtpFileName()));
  while (ApiFtpFindNext());
  ASSERT_NE(std::find(names.begin(), names.end(), " lead.txt"), names.end());
  ASSERT_EQ(ApiFtpDownloadFile(" lead.txt", "lead.txt"), 1);
  EXPECT_EQ(ReadBytes(folder / "lead.txt").size(), 7u);
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(FtpModuleTest, AConnectionThatStopsAnsweringIsClosed) {
  ASSERT_EQ(Connect(), 1);
  server.Stop();
  EXPECT_EQ(ApiFtpSetDir("anything"), 0);
  EXPECT_EQ(ApiGetFtpStatus(), 0);
  EXPECT_EQ(ApiGetFtpFailure(), 0) << "the reset clears the failure too";
  EXPECT_EQ(Take(ApiGetFtpErrorText()), "");
}

}  // namespace
}  // namespace services_test
