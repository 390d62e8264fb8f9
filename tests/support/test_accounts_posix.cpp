/*
 * Makes host accounts with the system's own tools and runs code under them. The names of what was
 * made collect in users_ and groups_, from which the destructor deletes them. The first failure
 * fills reason_, which makes Ready() false and turns later AddGroup and AddUser calls away at
 * once. RunAsUser takes a TestUser filled by AddUser and gets the job's answer back from the child
 * through a pipe.
 */
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/test_accounts.h"

namespace tovik::test {

namespace {

// useradd and groupadd refuse while another process holds the account files' lock (other
// tests may be making users too): a few attempts.
bool RunTool(const std::string& command) {
  // Twenty attempts with 100 ms after each failed one give up after about two seconds of waiting.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    if (status == 0) {
      return true;
    }
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 1 && WEXITSTATUS(status) != 10)) {
      return false;  // not a lock: an attempt more changes nothing
    }
    usleep(100 * 1000);
  }
  return false;
}

}  // namespace

TestAccounts::TestAccounts() {
  if (geteuid() != 0) {
    reason_ = "making users and groups needs root";
  } else if (access("/usr/sbin/useradd", X_OK) != 0 || access("/usr/sbin/groupadd", X_OK) != 0) {
    reason_ = "needs useradd and groupadd (Debian package passwd)";
  }
}

TestAccounts::~TestAccounts() {
  for (const std::string& name : users_) {
    RunTool("/usr/sbin/userdel " + name);
  }
  for (const std::string& name : groups_) {
    RunTool("/usr/sbin/groupdel " + name);
  }
}

std::string TestAccounts::Unique(const std::string& tag) const {
  // The process id keeps test processes that run at the same time apart: process 1234 with tag "a"
  // gets "tvk1234a".
  return "tvk" + std::to_string(getpid()) + tag;
}

bool TestAccounts::AddGroup(const std::string& tag, gid_t* gid) {
  if (!Ready()) {
    return false;
  }
  const std::string name = Unique(tag);
  if (getgrnam(name.c_str()) != nullptr) {
    RunTool("/usr/sbin/groupdel " + name);  // left by a test process that was killed
  }
  if (!RunTool("/usr/sbin/groupadd " + name)) {
    reason_ = "groupadd " + name + " failed";
    return false;
  }
  // Recorded before the lookup, so the destructor removes the group even if the lookup below
  // fails.
  groups_.push_back(name);
  const group* made = getgrnam(name.c_str());
  if (made == nullptr) {
    reason_ = "group " + name + " not found after groupadd";
    return false;
  }
  *gid = made->gr_gid;
  return true;
}

bool TestAccounts::AddUser(const std::string& tag, const std::vector<gid_t>& also, TestUser* user) {
  if (!Ready()) {
    return false;
  }
  const std::string name = Unique(tag);
  std::string command = "/usr/sbin/useradd -M -U -s /usr/sbin/nologin";
  for (std::size_t i = 0; i < also.size(); ++i) {
    // Groups 1001 and 1002 become " -G 1001,1002"; an empty list adds no option.
    command += (i == 0 ? " -G " : ",") + std::to_string(also[i]);
  }
  if (getpwnam(name.c_str()) != nullptr) {
    RunTool("/usr/sbin/userdel " + name);  // left by a test process that was killed
  }
  if (!RunTool(command + " " + name)) {
    reason_ = "useradd " + name + " failed";
    return false;
  }
  users_.push_back(name);  // userdel also removes the user's own group
  const passwd* made = getpwnam(name.c_str());
  if (made == nullptr) {
    reason_ = "user " + name + " not found after useradd";
    return false;
  }
  user->Name = name;
  user->Uid = made->pw_uid;
  user->Gid = made->pw_gid;
  user->Groups = {made->pw_gid};
  user->Groups.insert(user->Groups.end(), also.begin(), also.end());
  return true;
}

std::string RunAsUser(const TestUser& user, const std::function<std::string()>& job) {
  int channel[2];
  if (pipe(channel) != 0) {
    return "<no pipe>";
  }
  const pid_t child = fork();
  if (child < 0) {
    close(channel[0]);
    close(channel[1]);
    return "<no fork>";
  }
  if (child == 0) {
    close(channel[0]);
    // The user id goes last, because once root is given up the process may no longer set its
    // groups.
    if (setgroups(user.Groups.size(), user.Groups.data()) != 0 || setgid(user.Gid) != 0 ||
        setuid(user.Uid) != 0) {
      _exit(3);
    }
    const std::string answer = job();
    const bool sent =
        write(channel[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    // _exit skips the exit handlers and the stdio buffers that the child copied from the test
    // process.
    _exit(sent ? 0 : 4);
  }
  // While the parent held its own write end open, read would never see the end of the data.
  close(channel[1]);
  std::string answer;
  char block[512];
  ssize_t n;
  // Reading comes before waitpid: a child with an answer larger than the pipe's buffer blocks in
  // write until someone reads.
  while ((n = read(channel[0], block, sizeof block)) > 0) {
    answer.append(block, static_cast<std::size_t>(n));
  }
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // The text shows the raw wait status, so on Linux _exit(3) after a refused identity appears as
  // 768 (3 * 256).
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "<child as " + user.Name + " ended with status " + std::to_string(status) + ">";
  }
  return answer;
}

void OpenToEveryone(const std::string& dir) { chmod(dir.c_str(), 0755); }

}  // namespace tovik::test
