// Writes the files of a BBS directory for the tests, the budget script and the sample:
// SYSINFO.BBS, USERS.BBS, TOVIK.DAT, TOVIK.PCK and plain files. See Usage().
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "common/settings_record.h"
#include "tests/support/bbs_files.h"

namespace {

using tovik::SettingsRecord;

constexpr std::size_t SYSINFO_RECORD = 168;
constexpr std::size_t USER_RECORD = 158;
// Offset of the message count inside a user record: low byte at 128, high byte at 129.
constexpr std::size_t USER_MESSAGES = 128;

void Usage() {
  std::cerr <<
      R"(usage: make_bbs DIR [options]
  --sample                 the sample BBS directory (all files below)
  --sysinfo CALLS          SYSINFO.BBS holding the total of calls
  --sysinfo-bytes N        its length (default 168)
  --users N                USERS.BBS of N users
  --messages A,B,...       user i posted the (i mod count)-th number (default 0)
  --users-tail N           N bytes of a partial record after the last user
  --users-file NAME        file name of USERS.BBS (default USERS.BBS)
  --dat                    TOVIK.DAT from the defaults and the settings below
  --dat-bytes N            TOVIK.DAT of N zero bytes instead (a wrong size)
  --calls-history A,B,...  CallTotals, the last number in slot 80, older slots 0
  --messages-history ...   MessageTotals, likewise
  --last-run Y-M-D         LastRunDate
  --message-adjust N  --avatar 0|1  --redraw 0|1  --pick-index N  --days-mode N
  --calls-goal N  --messages-goal N  --log-path S  --users-path S  --output-path S
  --bbs-name S
  --pck-line TEXT          a line of TOVIK.PCK (repeatable, each ended by CR LF)
  --pck-bytes BYTES        TOVIK.PCK exactly as given
  --file NAME=TEXT         a plain file
  --synchronet DIR         Synchronet's ctrl directory DIR with dsts.ini (and csts.tab):
    --sbbs-total L,P         [Total] Logons and Posts
    --sbbs-today L,P         [Today] Logons and Posts
    --sbbs-date TEXT         root Date (default "Mar  5 2026")
    --sbbs-no-total          no [Total] section
    --sbbs-row YYYYMMDD,L,P  a row of csts.tab (repeatable, in file order)
  --wwiv DIR               WWIV's directory DIR with data/status.dat and data/user.lst:
    --wwiv-calls N           callernum1, the total of calls
    --wwiv-today MM/DD/YY,C,P[,I]  date1, callstoday, localposts (the users' posts of
                             today) and I network imports (msgposttoday is P + I)
    --wwiv-users N           user.lst of N users posting --messages as USERS.BBS's do
    --wwiv-day MM/DD/YY,C,P  a day of zlog.dat (repeatable, newest first)
)";
}

// Splits at commas and skips empty pieces, so ",3,4" gives the same {3, 4} as "3,4"; the options
// that start with a date rely on this. A piece without digits counts as 0, and an empty list gives
// an empty vector.
std::vector<long long> Numbers(const std::string& list) {
  std::vector<long long> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) {
      end = list.size();
    }
    if (end > start) {
      out.push_back(std::strtoll(list.c_str() + start, nullptr, 10));
    }
    // After the last piece end is list.size(), so start goes one past it and the loop ends.
    start = end + 1;
  }
  return out;
}

// Overwrites four bytes, low byte first; bytes must already reach to at + 4. The sample's 48240
// calls (0xBC70) become 70 BC 00 00.
void Put32(std::string& bytes, std::size_t at, uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<char>(v >> (8 * i));
  }
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a full disk may show up only now; the stream is tested after
  // this, not before.
  out.close();
  if (!out) {
    std::cerr << "make_bbs: cannot write " << path << "\n";
  }
  return static_cast<bool>(out);
}

// USERS.BBS streamed in blocks, so a million users need no 158 MB in memory.
bool WriteUsers(const std::string& path, long long users, const std::vector<long long>& messages,
                long long tail) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block;
  for (long long i = 0; i < users; ++i) {
    std::string record(USER_RECORD, '\0');
    const std::string name = "User " + std::to_string(i + 1);
    // The name is stored as a length byte and its characters: "User 1" puts 6 in byte 0 and the
    // text in bytes 1 to 6. The rest of the record stays zero, apart from the message count.
    record[0] = static_cast<char>(name.size());
    record.replace(1, name.size(), name);
    // The numbers repeat over the users: with 5,7 the first user gets 5, the second 7 and the
    // third 5 again. The low 16 bits are stored, low byte first, so 300 becomes 2C 01.
    const long long count =
        messages.empty() ? 0 : messages[static_cast<std::size_t>(i) % messages.size()];
    record[USER_MESSAGES] = static_cast<char>(count & 0xFF);
    record[USER_MESSAGES + 1] = static_cast<char>((count >> 8) & 0xFF);
    block += record;
    // A block goes out once it reaches 1 MiB, which happens after 6637 records (1048646 bytes), so
    // records are not split between writes.
    if (block.size() >= (1 << 20)) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  // The partial record goes into the last block, even if the loop has just emptied it. The tail
  // must be zero or more, since the cast would turn a negative one into a huge size.
  block.append(static_cast<std::size_t>(tail), 'x');
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
  out.close();
  if (!out) {
    std::cerr << "make_bbs: cannot write " << path << "\n";
  }
  return static_cast<bool>(out);
}

// Aligns the values to the end, so the newest one lands in the last slot: 10,20 fills indexes 78
// and 79 of the 80 slots and leaves zeros before them. When there are more values than slots, the
// earliest ones are dropped.
void FillHistory(tovik::HistorySlots& slots, const std::vector<long long>& values) {
  slots.fill(0);
  const std::size_t n = std::min(values.size(), slots.size());
  for (std::size_t i = 0; i < n; ++i) {
    slots[slots.size() - n + i] = static_cast<int32_t>(values[values.size() - n + i]);
  }
}

// A small deterministic generator, so the sample is the same on every machine.
struct Lcg {
  uint32_t State = 20260305;
  int Next(int low, int high) {
    // Unsigned arithmetic wraps modulo 2^32 by the language's rules, which keeps the sequence the
    // same on different machines.
    State = State * 1103515245u + 12345u;
    // Both ends are included, so Next(0, 9) can give ten values, and high must not be below low.
    // The number comes from the upper 16 bits because the low bits of such a generator repeat
    // after short periods.
    return low + static_cast<int>((State >> 16) % static_cast<uint32_t>(high - low + 1));
  }
};

// Everything the command line asks for, gathered before the first file is written, so a bad option
// leaves the directory untouched. In Users, WwivUsers and DatBytes, -1 means not asked for,
// because 0 is a real request for a file without users or bytes.
struct Plan {
  std::string SynchronetDir;
  tovik::test::SynchronetDay SbbsTotal;
  tovik::test::SynchronetDay SbbsToday;
  std::string SbbsDate = "Mar  5 2026";
  bool SbbsWithTotal = true;
  std::vector<tovik::test::SynchronetRow> SbbsRows;
  std::string WwivDir;
  tovik::test::WwivStatus WwivStatus;
  long long WwivUsers = -1;
  std::vector<tovik::test::WwivDay> WwivDays;
  bool Sysinfo = false;
  long long Calls = 0;
  long long SysinfoBytes = SYSINFO_RECORD;
  long long Users = -1;
  std::vector<long long> Messages;
  long long UsersTail = 0;
  std::string UsersFile = "USERS.BBS";
  bool Dat = false;
  long long DatBytes = -1;
  SettingsRecord Record;
  bool Pck = false;
  std::string PckBytes;
  std::vector<std::pair<std::string, std::string>> Files;
};

// 300 users, 80 days of calls around the goal of 35 and of messages around 15, today's
// totals a little above the last day's, AVATAR screens on and two groups to rotate.
void SamplePlan(Plan& plan) {
  // The order of the draws is part of the sample: adding, removing or moving a call to Next
  // changes the numbers that follow it.
  Lcg rng;
  plan.Users = 300;
  long long sum = 0;
  for (long long i = 0; i < plan.Users; ++i) {
    // The first draw is below 3 in about three cases of ten; those users post 0 to 5 messages, the
    // others 5 to 160.
    const int m = rng.Next(0, 9) < 3 ? rng.Next(0, 5) : rng.Next(5, 160);
    plan.Messages.push_back(m);
    sum += m;
  }
  std::vector<long long> calls(80);
  std::vector<long long> messages(80);
  calls[79] = 48211;
  // The last stored total is 11 below the sum over all users, so today shows 11 new messages;
  // Calls does the same below with 29.
  messages[79] = sum - 11;
  // Works backwards from the newest slot, since each total is the following one less a day's
  // growth. The test comes before the decrement, so the body sees 78 down to 0 and the unsigned
  // index does not wrap inside it.
  for (std::size_t i = 79; i-- > 0;) {
    const bool weekend = (i % 7) >= 5;
    // Two indexes in seven count as weekend and grow faster. With averages of 31 and 48 calls a
    // day, a week comes to about 251, or nearly 36 a day. The smallest draw is 18, so the totals
    // rise from slot to slot.
    calls[i] = calls[i + 1] - rng.Next(weekend ? 38 : 18, weekend ? 58 : 44);
    messages[i] = messages[i + 1] - rng.Next(weekend ? 14 : 4, weekend ? 27 : 19);
  }
  plan.Sysinfo = true;
  plan.Calls = calls[79] + 29;
  plan.Dat = true;
  FillHistory(plan.Record.CallTotals, calls);
  FillHistory(plan.Record.MessageTotals, messages);
  // The day before the default SbbsDate, so a run on that date finds one day gone by.
  plan.Record.LastRunDate = {2026, 3, 4};
  plan.Record.AvatarEnabled = 1;
  plan.Record.DaysMode = 2;
  plan.Record.BbsName = "The Sample Board";
  plan.Pck = true;
  plan.PckBytes =
      "; Bulletins rotated into place, one group per redraw\r\n"
      "BULL1.ANS BULLETIN.ANS\r\n"
      "BULL1.ASC BULLETIN.ASC\r\n"
      "\r\n"
      "; second set\r\n"
      "BULL2.ANS BULLETIN.ANS\r\n"
      "BULL2.ASC BULLETIN.ASC\r\n";
  const std::string esc = "\x1b";
  // Replaces the list, so a --file given before --sample is lost, while one given after it is
  // added to these four.
  plan.Files = {
      {"BULL1.ANS", esc + "[1;33mBulletin 1: the file area moved to drive D." + esc + "[0m\r\n"},
      {"BULL1.ASC", "Bulletin 1: the file area moved to drive D.\r\n"},
      {"BULL2.ANS", esc + "[1;36mBulletin 2: new message conferences are open." + esc + "[0m\r\n"},
      {"BULL2.ASC", "Bulletin 2: new message conferences are open.\r\n"},
  };
}

// Checks that three numbers are there, not that they make a real date: 2026-13-40 is taken as it
// stands. On failure *date keeps its old value.
bool ParseDate(const std::string& text, tovik::DosDate* date) {
  unsigned y = 0, m = 0, d = 0;
  if (std::sscanf(text.c_str(), "%u-%u-%u", &y, &m, &d) != 3) {
    return false;
  }
  *date = {static_cast<uint16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d)};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage();
    return 2;
  }
  const std::string dir = argv[1];
  Plan plan;
  // Must come before the options are read, since they overwrite single fields of these defaults.
  tovik::ApplyDefaults(plan.Record);
  // Kept apart from PckBytes so that the lines follow it in the file, whichever option came first.
  std::vector<std::string> pck_lines;

  for (int i = 2; i < argc; ++i) {
    const std::string opt = argv[i];
    // Fills the plan at this point, so later options can adjust the sample: --sample --users 5
    // keeps the first five message counts and writes five users.
    if (opt == "--sample") {
      SamplePlan(plan);
      continue;
    }
    if (opt == "--dat") {
      plan.Dat = true;
      continue;
    }
    if (opt == "--sbbs-no-total") {
      plan.SbbsWithTotal = false;
      continue;
    }
    // The options above stand alone; from here on the next argument is taken as the value, even if
    // it begins with dashes.
    if (i + 1 >= argc) {
      std::cerr << "make_bbs: " << opt << " needs a value\n";
      Usage();
      return 2;
    }
    const std::string v = argv[++i];
    // Parsed ahead for the numeric options. Text values may give 0 or a stray number here, which
    // their branches ignore.
    const long long n = std::strtoll(v.c_str(), nullptr, 10);
    SettingsRecord& r = plan.Record;
    if (opt == "--sysinfo") {
      plan.Sysinfo = true;
      plan.Calls = n;
    } else if (opt == "--sysinfo-bytes") {
      // Asking for a length is enough to get the file; without --sysinfo its total is 0.
      plan.Sysinfo = true;
      plan.SysinfoBytes = n;
    } else if (opt == "--users") {
      plan.Users = n;
    } else if (opt == "--messages") {
      plan.Messages = Numbers(v);
    } else if (opt == "--users-tail") {
      plan.UsersTail = n;
    } else if (opt == "--users-file") {
      plan.UsersFile = v;
    } else if (opt == "--dat-bytes") {
      plan.DatBytes = n;
    } else if (opt == "--pck-line") {
      pck_lines.push_back(v);
      plan.Pck = true;
    } else if (opt == "--pck-bytes") {
      plan.PckBytes = v;
      plan.Pck = true;
    } else if (opt == "--synchronet") {
      plan.SynchronetDir = v;
    } else if (opt == "--sbbs-total" || opt == "--sbbs-today") {
      const std::vector<long long> n2 = Numbers(v);
      tovik::test::SynchronetDay& day = opt == "--sbbs-total" ? plan.SbbsTotal : plan.SbbsToday;
      // Numbers left out count as 0, so "5" means 5 logons and no posts.
      day.Logons = !n2.empty() ? static_cast<uint32_t>(n2[0]) : 0;
      day.Posts = n2.size() > 1 ? static_cast<uint32_t>(n2[1]) : 0;
    } else if (opt == "--sbbs-date") {
      plan.SbbsDate = v;
    } else if (opt == "--sbbs-row") {
      const std::size_t comma = v.find(',');
      // Passes on the text from the comma, whose empty first piece Numbers skips: "20260304,40,12"
      // gives the date 20260304 and the numbers 40 and 12. Without a comma the whole text is the
      // date and both numbers are 0.
      const std::vector<long long> n2 =
          Numbers(v.substr(comma == std::string::npos ? v.size() : comma));
      plan.SbbsRows.push_back({v.substr(0, comma), !n2.empty() ? static_cast<uint32_t>(n2[0]) : 0,
                               n2.size() > 1 ? static_cast<uint32_t>(n2[1]) : 0});
    } else if (opt == "--wwiv") {
      plan.WwivDir = v;
    } else if (opt == "--wwiv-calls") {
      plan.WwivStatus.CallerNum = static_cast<uint32_t>(n);
    } else if (opt == "--wwiv-users") {
      plan.WwivUsers = n;
    } else if (opt == "--wwiv-today" || opt == "--wwiv-day") {
      const std::size_t comma = v.find(',');
      const std::vector<long long> n2 =
          Numbers(v.substr(comma == std::string::npos ? v.size() : comma));
      // The counts are cut to 16 bits to fit the day's fields.
      const tovik::test::WwivDay day{v.substr(0, comma),
                                     static_cast<uint16_t>(!n2.empty() ? n2[0] : 0),
                                     static_cast<uint16_t>(n2.size() > 1 ? n2[1] : 0)};
      if (opt == "--wwiv-day") {
        plan.WwivDays.push_back(day);
      } else {
        // Sets these four fields one by one, so a CallerNum from --wwiv-calls survives in either
        // order. "03/05/26,12,4,3" means 12 calls, 4 local posts and 3 imports.
        plan.WwivStatus.Date1 = day.Date;
        plan.WwivStatus.CallsToday = day.Calls;
        plan.WwivStatus.LocalPosts = day.Posts;
        plan.WwivStatus.ImportsToday = static_cast<uint16_t>(n2.size() > 2 ? n2[2] : 0);
      }
    } else if (opt == "--file") {
      // Splits at the first '=', so the text may contain more of them: A=b=c writes "b=c" to A.
      const std::size_t eq = v.find('=');
      if (eq == std::string::npos) {
        std::cerr << "make_bbs: --file needs NAME=TEXT\n";
        return 2;
      }
      plan.Files.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else {
      // Set before the name is known to be valid; an unknown option returns below, before any file
      // is written.
      plan.Dat = true;  // every other option is a field of TOVIK.DAT
      if (opt == "--calls-history") {
        FillHistory(r.CallTotals, Numbers(v));
      } else if (opt == "--messages-history") {
        FillHistory(r.MessageTotals, Numbers(v));
      } else if (opt == "--last-run") {
        if (!ParseDate(v, &r.LastRunDate)) {
          std::cerr << "make_bbs: --last-run wants Y-M-D\n";
          return 2;
        }
      } else if (opt == "--message-adjust") {
        r.MessageAdjust = static_cast<int32_t>(n);
      } else if (opt == "--avatar") {
        r.AvatarEnabled = static_cast<uint8_t>(n);
      } else if (opt == "--redraw") {
        r.RedrawPending = static_cast<uint8_t>(n);
      } else if (opt == "--pick-index") {
        r.PickIndex = static_cast<uint16_t>(n);
      } else if (opt == "--days-mode") {
        r.DaysMode = static_cast<uint8_t>(n);
      } else if (opt == "--calls-goal") {
        r.CallsGoal = static_cast<int32_t>(n);
      } else if (opt == "--messages-goal") {
        r.MessagesGoal = static_cast<int32_t>(n);
      } else if (opt == "--log-path") {
        r.LogPath = v;
      } else if (opt == "--users-path") {
        r.UsersPath = v;
      } else if (opt == "--output-path") {
        r.OutputPath = v;
      } else if (opt == "--bbs-name") {
        r.BbsName = v;
      } else {
        std::cerr << "make_bbs: unknown option " << opt << "\n";
        Usage();
        return 2;
      }
    }
  }

  // Collected with &= so that a failed file does not stop the later ones from being tried; any
  // failure makes the exit status 1, while 2 is for wrong usage.
  bool ok = true;
  // DIR has to exist already, as the program creates subdirectories in it but not DIR itself.
  const std::string base = dir + "/";
  if (plan.Sysinfo) {
    // Made at full length first because Put32 needs bytes 0 to 3. The resize then pads with zeros
    // or cuts, so a length of 2 keeps half of the total.
    std::string bytes(SYSINFO_RECORD, '\0');
    Put32(bytes, 0, static_cast<uint32_t>(plan.Calls));
    bytes.resize(static_cast<std::size_t>(plan.SysinfoBytes), '\0');
    ok &= WriteFile(base + "SYSINFO.BBS", bytes);
  }
  if (plan.Users >= 0) {
    ok &= WriteUsers(base + plan.UsersFile, plan.Users, plan.Messages, plan.UsersTail);
  }
  // A size asked for with --dat-bytes wins over the encoded record, even when other options have
  // set its fields.
  if (plan.DatBytes >= 0) {
    ok &= WriteFile(base + "TOVIK.DAT", std::string(static_cast<std::size_t>(plan.DatBytes), '\0'));
  } else if (plan.Dat) {
    ok &= WriteFile(base + "TOVIK.DAT", tovik::EncodeSettings(plan.Record));
  }
  if (plan.Pck) {
    std::string bytes = plan.PckBytes;
    for (const std::string& line : pck_lines) {
      bytes += line + "\r\n";
    }
    ok &= WriteFile(base + "TOVIK.PCK", bytes);
  }
  if (!plan.SynchronetDir.empty()) {
    const std::string ctrl = base + plan.SynchronetDir + "/";
    // The result is not looked at: an existing directory is fine, and if it could not be made, the
    // write below fails and is reported.
    mkdir(ctrl.c_str(), 0755);
    ok &= WriteFile(ctrl + "dsts.ini",
                    tovik::test::SynchronetDailyText(plan.SbbsDate, plan.SbbsToday, plan.SbbsTotal,
                                                     plan.SbbsWithTotal));
    // Without rows there is no csts.tab at all, rather than an empty one.
    if (!plan.SbbsRows.empty()) {
      ok &= WriteFile(ctrl + "csts.tab", tovik::test::SynchronetLogText(plan.SbbsRows));
    }
  }
  if (!plan.WwivDir.empty()) {
    const std::string data = base + plan.WwivDir + "/data/";
    // mkdir makes one level at a time, so the parent has to come before data.
    mkdir((base + plan.WwivDir).c_str(), 0755);
    mkdir(data.c_str(), 0755);
    ok &= WriteFile(data + "status.dat", tovik::test::WwivStatusBytes(plan.WwivStatus));
    if (plan.WwivUsers >= 0) {
      std::vector<uint16_t> posts;
      for (long long i = 0; i < plan.WwivUsers; ++i) {
        // Repeats the numbers as WriteUsers does, so the same --messages gives user i the same
        // count in both formats, cut to 16 bits.
        posts.push_back(static_cast<uint16_t>(
            plan.Messages.empty()
                ? 0
                : plan.Messages[static_cast<std::size_t>(i) % plan.Messages.size()]));
      }
      ok &= WriteFile(data + "user.lst", tovik::test::WwivUsersBytes(posts));
    }
    if (!plan.WwivDays.empty()) {
      ok &= WriteFile(data + "zlog.dat", tovik::test::WwivZlogBytes(plan.WwivDays));
    }
  }
  // Written last, so a --file named like one of the files above replaces it.
  for (const auto& [name, text] : plan.Files) {
    ok &= WriteFile(base + name, text);
  }
  return ok ? 0 : 1;
}
