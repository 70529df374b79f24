// The FTP stand-in against a local pyftpdlib server: login, folders, listings, transfers whole
// and in pieces, and the server's responses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/net/ftp.h"
#include "tests/support/local_ftp_server.h"

namespace net = platform::net;

namespace {

// Runs the FTP functions against a local server whose served folder lies in a temporary directory,
// so a transfer can be checked both through the connection and directly on disk. The fixture makes
// the directory, the server and the session in that order and takes them down in reverse. Tests
// that log in open a connection with Connect and close it before the session goes. The server's
// last response is fetched without naming a connection, so it is read before another call can
// replace it. The listing test needs no server and gives single lines to the parser.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FtpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "ftp-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs a writable string, and base
    // is taken from it afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base = pattern;
    ASSERT_TRUE(server.Start(base / "served")) << "pyftpdlib did not start";
    session = net::InternetOpen("tests");
  }
  void TearDown() override {
    net::CloseInternetSession(session);
    server.Stop();
    // With an error code, remove_all reports a failure there instead of throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
  }
  // Gives null when the login is refused; otherwise the caller closes the connection. Another
  // password can be passed to bring about a refusal.
  net::FtpConnection* Connect(const char* password = ftp_test::LocalFtpServer::kPassword) {
    return net::InternetConnectFtp(session, "127.0.0.1", uint16_t(server.port()),
                                   ftp_test::LocalFtpServer::kUser, password);
  }

  std::filesystem::path base;
  ftp_test::LocalFtpServer server;
  // Starts as null because gtest runs TearDown even when an assertion has ended SetUp before the
  // session was opened.
  net::InternetSession* session = nullptr;
};

TEST(FtpListTest, ListingLinesOfBothStyles) {
  // A folder's size is reported as 0, although its line may say 4096. A link keeps its own name
  // without the arrow and target and does not count as a folder. The size 5000000000 does not fit
  // in 32 bits. A line whose name is empty is no entry.
  struct Case {
    const char* line;
    bool entry;
    const char* name;
    bool folder;
    uint64_t size;
  } cases[] = {
      {"-rw-r--r--   1 owner group     10000 Dec 15 23:12 data file.bin", true, "data file.bin", false, 10000},
      {"drwxr-xr-x   2 owner group      4096 Jan  1  2020 sub", true, "sub", true, 0},
      {"lrwxrwxrwx   1 owner group         3 Jan  1  2020 link -> sub", true, "link", false, 3},
      {"-rw-r--r--   1 owner group 5000000000 Dec 15 23:12 big", true, "big", false, 5000000000ull},
      {"12-15-23  10:00PM       <DIR>          Folder", true, "Folder", true, 0},
      {"12-15-23  10:00PM             1234 name.txt", true, "name.txt", false, 1234},
      // Blanks that begin a name belong to it; only the one separating blank is not.
      {"-rw-r--r--   1 owner group         4 Dec 15 23:12  lead.txt", true, " lead.txt", false, 4},
      {"-rw-r--r--   1 owner group         4 Jan  1  2020    three", true, "   three", false, 4},
      {"drwxr-xr-x   2 owner group      4096 Dec 15 23:12  spaced dir ", true, " spaced dir ", true, 0},
      {"12-15-23  10:00PM       <DIR>           Lead", true, " Lead", true, 0},
      {"12-15-23  10:00PM                5  lead.txt", true, " lead.txt", false, 5},
      {"-rw-r--r--   1 owner group         4 Dec 15 23:12 ", false, "", false, 0},
      {"total 12", false, "", false, 0},
      {"garbage", false, "", false, 0},
      {"", false, "", false, 0},
  };
  for (const Case& c : cases) {
    net::FtpFindData entry;
    ASSERT_EQ(net::ParseFtpListLine(c.line, &entry), c.entry) << c.line;
    if (!c.entry) continue;
    EXPECT_EQ(entry.name, c.name);
    EXPECT_EQ(entry.attributes == net::kFtpAttributeDirectory, c.folder);
    EXPECT_EQ(entry.size, c.size);
  }
}

TEST_F(FtpTest, PutListGetAndDelete) {
  net::FtpConnection* c = Connect();
  ASSERT_NE(c, nullptr) << net::InternetGetLastResponseInfo();
  std::filesystem::create_directory(base / "served" / "sub");
  // The temporary stream is destroyed at the end of the statement, which writes the text out and
  // closes the file before the upload.
  std::ofstream(base / "upload.txt") << "uploaded text";
  ASSERT_TRUE(net::FtpSetCurrentDirectory(c, "sub"));
  // The folder is given relative to the one after login, without a leading slash; that first
  // folder itself is the empty string.
  EXPECT_EQ(net::FtpGetCurrentDirectory(c), "sub");
  ASSERT_TRUE(net::FtpPutFile(c, (base / "upload.txt").c_str(), "remote.txt"));
  EXPECT_EQ(ReadText(base / "served" / "sub" / "remote.txt"), "uploaded text");

  net::FtpFindData entry;
  net::FtpFind* find = net::FtpFindFirstFile(c, &entry);
  ASSERT_NE(find, nullptr);
  EXPECT_EQ(entry.name, "remote.txt");
  EXPECT_EQ(entry.size, 13u);
  EXPECT_FALSE(net::InternetFindNextFile(find, &entry));
  net::CloseFtpFind(find);

  ASSERT_TRUE(net::FtpGetFile(c, "remote.txt", (base / "back.txt").c_str(), false));
  EXPECT_EQ(ReadText(base / "back.txt"), "uploaded text");
  // The last argument forbids overwriting: back.txt exists from the call before, so the same
  // download now fails.
  EXPECT_FALSE(net::FtpGetFile(c, "remote.txt", (base / "back.txt").c_str(), true));
  EXPECT_FALSE(net::FtpGetFile(c, "missing.txt", (base / "none.txt").c_str(), false));
  EXPECT_FALSE(std::filesystem::exists(base / "none.txt")) << "nothing left behind";
  // 550 is the FTP reply for a file that is not available. It is the answer to the failed
  // download, so no other FTP call may come between.
  EXPECT_EQ(net::InternetGetLastResponseInfo().substr(0, 3), "550");

  ASSERT_TRUE(net::FtpDeleteFile(c, "remote.txt"));
  EXPECT_FALSE(std::filesystem::exists(base / "served" / "sub" / "remote.txt"));
  EXPECT_FALSE(net::FtpDeleteFile(c, "remote.txt"));
  // A line break ends an FTP command, so this name would carry a second command, RMD, to the
  // server. It has to be refused.
  EXPECT_FALSE(net::FtpDeleteFile(c, "x\r\nRMD sub"));
  EXPECT_FALSE(net::FtpSetCurrentDirectory(c, "no-such-folder"));
  EXPECT_EQ(net::FtpGetCurrentDirectory(c), "sub") << "a refused change keeps the folder";
  ASSERT_TRUE(net::FtpSetCurrentDirectory(c, ".."));
  EXPECT_EQ(net::FtpGetCurrentDirectory(c), "");
  net::CloseFtpConnection(c);
}

TEST_F(FtpTest, AFileIsReadInPieces) {
  std::string content(10000, '\0');
  // The pattern repeats every 26 bytes and 1024 is no multiple of 26, so neighbouring pieces of
  // full size begin with different letters and a lost or swapped piece shows.
  for (size_t i = 0; i < content.size(); ++i) content[i] = char('a' + i % 26);
  std::ofstream(base / "served" / "big.bin", std::ios::binary) << content;
  net::FtpConnection* c = Connect();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(net::FtpOpenFile(c, "missing.bin"), nullptr);
  net::FtpFile* file = net::FtpOpenFile(c, "big.bin");
  ASSERT_NE(file, nullptr);
  std::string received;
  char piece[1024];
  uint32_t read = 0;
  // Full pieces need ten reads for 10000 bytes and one more for the end. The limit of 100 leaves
  // room for shorter reads and still stops a loop that never sees the end.
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(net::InternetReadFile(file, piece, sizeof piece, &read));
    // The end of the file is a successful read of no bytes, not a failure.
    if (read == 0) break;
    EXPECT_LE(read, sizeof piece);
    received.append(piece, read);
  }
  EXPECT_EQ(received, content);
  net::CloseFtpFile(file);
  // The connection is still free for other work.
  EXPECT_TRUE(net::FtpSetCurrentDirectory(c, "."));
  net::CloseFtpConnection(c);
}

TEST_F(FtpTest, ABadLoginIsRefusedWithTheServersWords) {
  EXPECT_EQ(Connect("wrong-word"), nullptr);
  const std::string response = net::InternetGetLastResponseInfo();
  EXPECT_EQ(response.substr(0, 3), "530") << response;
  // The response may be shown to people or logged, so the password must not appear in it.
  EXPECT_EQ(response.find("wrong-word"), std::string::npos);
  // With no FTP server expected on port 1 there are no server words to pass on, yet the response
  // must still say something.
  EXPECT_EQ(net::InternetConnectFtp(session, "127.0.0.1", 1, "x", "y"), nullptr);
  EXPECT_FALSE(net::InternetGetLastResponseInfo().empty());
}

}  // namespace
