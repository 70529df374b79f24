// A pyftpdlib server on 127.0.0.1 for the FTP tests: started with Debian's Python (the one that
// has pyftpdlib), serving a folder of the test's own with one user, stopped by its process id.
// A download of a file whose name starts with "abort" sends its first 4096 bytes, then the server
// drops the data connection and answers 426 on the control connection, which stays.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ftp_test {

class LocalFtpServer {
 public:
  static constexpr const char* kUser = "tester";
  static constexpr const char* kPassword = "secret-word";

  // Serves `root` (made when missing). False when the server did not come up.
  bool Start(const std::filesystem::path& root) {
    std::filesystem::create_directories(root);
    script_ = root.parent_path() / ("ftp-server-" + std::to_string(::getpid()) + ".py");
    std::ofstream(script_) << R"(import errno, os, signal, sys, time
import pyftpdlib.handlers
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
class AbortingProducer(pyftpdlib.handlers.FileProducer):
    def more(self):
        if not os.path.basename(self.file.name).startswith("abort"):
            return super().more()
        if getattr(self, "sent", False):
            time.sleep(0.2)  # the client has the first bytes before the failure
            raise pyftpdlib.handlers._FileReadWriteError(errno.EIO, "Input/output error")
        self.sent = True
        return self.file.read(4096)
pyftpdlib.handlers.FileProducer = AbortingProducer
import logging
logging.disable(logging.CRITICAL)
authorizer = DummyAuthorizer()
authorizer.add_user(sys.argv[2], sys.argv[3], sys.argv[1], perm="elradfmwMT")
handler = FTPHandler
handler.authorizer = authorizer
handler.passive_ports = range(60000, 60400)
handler.auth_failed_timeout = 0.05
handler.use_sendfile = False
server = FTPServer(("127.0.0.1", 0), handler)
def stop(*_):
    server.close_all()
    sys.exit(0)
signal.signal(signal.SIGTERM, stop)
print("READY", server.address[1], flush=True)
server.serve_forever(timeout=0.05, handle_exit=False)
)";
    int out[2];
    if (::pipe(out) != 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execl("/usr/bin/python3", "python3", script_.c_str(), root.c_str(), kUser, kPassword,
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    if (pid_ < 0) return false;
    std::FILE* reader = ::fdopen(out[0], "r");
    char line[64] = {};
    const bool ready = reader && std::fgets(line, sizeof line, reader) &&
                       std::sscanf(line, "READY %d", &port_) == 1;
    if (reader) std::fclose(reader);
    if (!ready) Stop();
    return ready;
  }

  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    std::error_code ignored;
    if (!script_.empty()) std::filesystem::remove(script_, ignored);
  }

  ~LocalFtpServer() { Stop(); }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::filesystem::path script_;
};

}  // namespace ftp_test
