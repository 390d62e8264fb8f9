// An NFSv4.0 client in user space (libnfs) for the tests of a board shared over NFS: it does
// to the board's files what a node on another machine does, one command a line on standard
// input, one answer a line on standard output.
//
//   nfs_lock_client nfs://HOST/EXPORT?version=4&nfsport=PORT
//   lock NAME       one try at a write lock on byte 0 of NAME: "granted", or "denied STATUS"
//                   when another holds it
//   unlock NAME     "released"
//   read NAME       "data HEX", the whole file
//   replace NAME HEX  NAME written anew as a node replaces it: a temporary file beside it,
//                   then renamed over it; "replaced"
//   quit
// Any failure answers "error TEXT" and the client goes on. The first line out is "mounted".
//
// libnfs 4.0 keeps the NFSv4.0 sequence of an open owner right only until its first lock:
// after a LOCK the owner's next OPEN fails (NFS4ERR_BAD_SEQID) and a LOCK after a LOCKU
// sends an old state (NFS4ERR_OLD_STATEID). So each try at the lock is a session of its own
// (a client of its own name, as a node's run is a process of its own), and the files are read
// and written through another one that never locks.
#include <fcntl.h>
#include <nfsc/libnfs.h>
#include <unistd.h>

#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

namespace {

class Session {
 public:
  explicit Session(unsigned number) : nfs_(nfs_init_context()) {
    if (nfs_ == nullptr) {
      error_ = "no libnfs context";
      return;
    }
    // Each session is another client to the server: two of one name would end each other's
    // state.
    const std::string id =
        "nfs_lock_client." + std::to_string(getpid()) + "." + std::to_string(number);
    nfs4_set_client_name(nfs_, id.c_str());
    std::string verifier = std::to_string(number);
    verifier.resize(8, '.');
    nfs4_set_verifier(nfs_, verifier.c_str());
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    if (file_ != nullptr) {
      nfs_close(nfs_, file_);
    }
    if (nfs_ != nullptr) {
      nfs_destroy_context(nfs_);
    }
  }

  bool Mount(const std::string& url) {
    if (nfs_ == nullptr) {
      return false;
    }
    nfs_url* parsed = nfs_parse_url_dir(nfs_, url.c_str());
    if (parsed == nullptr) {
      return Fail();
    }
    const bool mounted = nfs_mount(nfs_, parsed->server, parsed->path) == 0;
    nfs_destroy_url(parsed);
    return mounted || Fail();
  }

  // Opens name for reading and writing, the session's one held file.
  bool OpenHeld(const std::string& name) {
    return nfs_open(nfs_, Path(name).c_str(), O_RDWR, &file_) == 0 || Fail();
  }

  // One F_SETLK on byte 0 of the held file: 0 done, 1 denied, -1 failed.
  int Range(int type) {
    nfs4_flock range{};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_pid = static_cast<uint32_t>(getpid());
    range.l_start = 0;
    range.l_len = 1;
    if (nfs_fcntl(nfs_, file_, NFS4_F_SETLK, &range) == 0) {
      return 0;
    }
    Fail();
    return error_.find("NFS4ERR_DENIED") != std::string::npos ? 1 : -1;
  }

  std::string Read(const std::string& name) {
    nfsfh* file = nullptr;
    if (nfs_open(nfs_, Path(name).c_str(), O_RDONLY, &file) != 0) {
      return Answer();
    }
    std::string data;
    char buffer[4096];
    for (;;) {
      const int got = nfs_read(nfs_, file, sizeof buffer, buffer);
      if (got < 0) {
        return FailClosing(file);
      }
      if (got == 0) {
        break;
      }
      data.append(buffer, static_cast<std::size_t>(got));
    }
    nfs_close(nfs_, file);
    static const char digits[] = "0123456789abcdef";
    std::string hex = "data ";
    for (const char byte : data) {
      const auto value = static_cast<unsigned char>(byte);
      hex += digits[value >> 4];
      hex += digits[value & 15];
    }
    return hex;
  }

  std::string Replace(const std::string& name, const std::string& data) {
    const std::string temporary = Path(name + ".nfs-new");
    nfsfh* file = nullptr;
    if (nfs_open2(nfs_, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0660, &file) != 0) {
      return Answer();
    }
    std::size_t done = 0;
    while (done < data.size()) {
      const int wrote = nfs_write(nfs_, file, data.size() - done, data.data() + done);
      if (wrote <= 0) {
        return FailClosing(file);
      }
      done += static_cast<std::size_t>(wrote);
    }
    if (nfs_fsync(nfs_, file) != 0) {
      return FailClosing(file);
    }
    if (nfs_close(nfs_, file) != 0 ||
        nfs_rename(nfs_, temporary.c_str(), Path(name).c_str()) != 0) {
      return Answer();
    }
    return "replaced";
  }

  std::string Answer() {
    Fail();
    return "error " + error_;
  }
  // The failure's answer, the file closed after it (which would change the error).
  std::string FailClosing(nfsfh* file) {
    std::string answer = Answer();
    nfs_close(nfs_, file);
    return answer;
  }
  const std::string& Error() const { return error_; }

 private:
  static std::string Path(const std::string& name) { return "/" + name; }

  bool Fail() {
    if (nfs_ != nullptr) {
      error_ = nfs_get_error(nfs_);
    }
    return false;
  }

  nfs_context* nfs_;
  nfsfh* file_ = nullptr;
  std::string error_;
};

class Client {
 public:
  explicit Client(std::string url) : url_(std::move(url)), files_(NextNumber()) {}

  bool Mount() { return files_.Mount(url_); }
  const std::string& Error() const { return files_.Error(); }

  std::string Lock(const std::string& name) {
    auto session = std::make_unique<Session>(NextNumber());
    if (!session->Mount(url_) || !session->OpenHeld(name)) {
      return "error " + session->Error();
    }
    const int got = session->Range(F_WRLCK);
    if (got == 1) {
      return "denied NFS4ERR_DENIED";
    }
    if (got != 0) {
      return "error " + session->Error();
    }
    held_[name] = std::move(session);
    return "granted";
  }

  std::string Unlock(const std::string& name) {
    auto found = held_.find(name);
    if (found == held_.end()) {
      return "error " + name + " is not locked";
    }
    const std::unique_ptr<Session> session = std::move(found->second);
    held_.erase(found);
    return session->Range(F_UNLCK) == 0 ? "released" : "error " + session->Error();
  }

  std::string Read(const std::string& name) { return files_.Read(name); }

  std::string Replace(const std::string& name, const std::string& hex) {
    std::string data;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      data.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return files_.Replace(name, data);
  }

 private:
  unsigned NextNumber() { return sessions_++; }

  unsigned sessions_ = 0;
  std::string url_;
  Session files_;
  std::map<std::string, std::unique_ptr<Session>> held_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: nfs_lock_client nfs://HOST/EXPORT?version=4&nfsport=PORT\n";
    return 2;
  }
  Client client(argv[1]);
  if (!client.Mount()) {
    std::cerr << "nfs_lock_client: mounting " << argv[1] << ": " << client.Error() << "\n";
    return 1;
  }
  std::cout << "mounted" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    std::string name;
    words >> command >> name;
    if (command == "quit") {
      break;
    }
    std::string answer;
    if (command == "lock") {
      answer = client.Lock(name);
    } else if (command == "unlock") {
      answer = client.Unlock(name);
    } else if (command == "read") {
      answer = client.Read(name);
    } else if (command == "replace") {
      std::string hex;
      words >> hex;
      answer = client.Replace(name, hex);
    } else {
      answer = "error unknown command: " + line;
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
