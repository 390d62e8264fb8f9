#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Users and groups of the host, made for a test (as root, with groupadd and useradd) and
// removed again when it ends, and code run as one of those users in a child process.
// Without root, or without the tools, Ready() is false and Reason() says why, so the test
// can skip with that reason.
namespace tovik::test {

struct TestUser {
  std::string Name;
  uid_t Uid = 0;
  gid_t Gid = 0;              // the user's own group
  std::vector<gid_t> Groups;  // every group the user is in, its own first
};

class TestAccounts {
 public:
  TestAccounts();
  ~TestAccounts();  // removes every user and group it made
  TestAccounts(const TestAccounts&) = delete;
  TestAccounts& operator=(const TestAccounts&) = delete;

  bool Ready() const { return reason_.empty(); }
  const std::string& Reason() const { return reason_; }

  // A new group; false (and Reason) when it could not be made.
  bool AddGroup(const std::string& tag, gid_t* gid);
  // A new user with a group of its own, also in the groups given.
  bool AddUser(const std::string& tag, const std::vector<gid_t>& also, TestUser* user);

 private:
  std::string Unique(const std::string& tag) const;
  std::vector<std::string> users_;
  std::vector<std::string> groups_;
  std::string reason_;
};

// Runs job in a forked child with the user's identity (groups, group, user) and returns what
// the job returned; a child that failed to take the identity or died returns a text saying so.
std::string RunAsUser(const TestUser& user, const std::function<std::string()>& job);

// A directory made reachable by everyone (a test's scratch directory is private to its maker).
void OpenToEveryone(const std::string& dir);

}  // namespace tovik::test
