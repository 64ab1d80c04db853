// The command line: the verification options and the isolated paper-ledger folder.
#include "app/core/LaunchOptions.hpp"

#include "app/core/CommandLine.hpp"

#include "core/foundation/SelectionError.hpp"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lv {
namespace {

// Runs tables of arguments through the functions that read the command line, and compares the
// answer or the exact refusal text with the one expected. A refusal comes back in two ways:
// paperValidationDirectory throws, while refusedCommandLine and missingDisplay return a sentence,
// or nothing when the program may start. The display test opens real Unix and TCP sockets, so that
// a live display differs from a dead one only by a listener. It also changes environment variables
// of the whole process for each case, so its cases have to run one after another.
TEST(LaunchOptions, VerificationIsAskedByEitherExactOption) {
  struct Case {
    const char *description;
    std::vector<std::string> arguments;
    bool requested;
  };
  // Only a whole argument counts, in exact case and at any position. In the "-x" row the option
  // comes last with no folder after it and still counts, so a missing folder is not this
  // function's concern.
  const Case cases[] = {
      {"no arguments", {}, false},
      {"native workflows", {"--verify-native-workflows", "/tmp/ev"}, true},
      {"free workflows anywhere", {"-x", "--verify-free-workflows"}, true},
      {"a longer option", {"--verify-native-workflows=1"}, false},
      {"another case", {"--VERIFY-FREE-WORKFLOWS"}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(verificationRequested(c.arguments), c.requested);
  }
}

// Three outcomes are told apart: no option gives an empty result, a usable folder gives its
// cleaned path, and everything else throws.
TEST(LaunchOptions, ThePaperLedgerFolderIsAnAbsoluteFolderOtherThanTheRoot) {
  // The link to "/" gives the table a path that looks harmless until it is resolved. A link left
  // by an interrupted run is removed first, since creating it over an existing one would fail.
  // With the error code passed in, neither call throws when there is nothing to remove or the link
  // cannot be made.
  const auto linkFolder = std::filesystem::temp_directory_path() / "lv-launch-root-link";
  std::error_code ignored;
  std::filesystem::remove(linkFolder, ignored);
  std::filesystem::create_directory_symlink("/", linkFolder, ignored);
  struct Case {
    const char *description;
    std::vector<std::string> arguments;
    std::optional<std::string> folder; // nothing: refused
    // Needed because an empty folder already stands for a refusal by exception; a line without the
    // option returns empty and must not throw.
    bool absent = false;
  };
  // Paths are compared after cleaning: "/tmp/pl/../ledger" becomes "/tmp/ledger", and "/tmp/.."
  // becomes "/", which is refused. In the row with two options the second names the root, so it
  // would be refused if it were read at all.
  const Case cases[] = {
      {"no option", {"--other"}, std::nullopt, true},
      {"an absolute folder", {"--paper-validation-root", "/tmp/pl"}, "/tmp/pl"},
      {"dot-dot resolved", {"--paper-validation-root", "/tmp/pl/../ledger"}, "/tmp/ledger"},
      {"trailing slash dropped", {"--paper-validation-root", "/tmp/ledger/"}, "/tmp/ledger"},
      {"only the first option counts", {"--paper-validation-root", "/tmp/a", "--paper-validation-root", "/"}, "/tmp/a"},
      {"no folder after the option", {"--paper-validation-root"}, std::nullopt},
      {"a relative folder", {"--paper-validation-root", "tmp/ledger"}, std::nullopt},
      {"the root itself", {"--paper-validation-root", "/"}, std::nullopt},
      {"the root by a double slash", {"--paper-validation-root", "//"}, std::nullopt},
      {"the root by dot-dot", {"--paper-validation-root", "/tmp/.."}, std::nullopt},
      {"the root by dot", {"--paper-validation-root", "/."}, std::nullopt},
      {"the root through a link", {"--paper-validation-root", linkFolder.string()}, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    if (c.absent) {
      EXPECT_EQ(paperValidationDirectory(c.arguments), std::nullopt);
      continue;
    }
    if (c.folder) {
      EXPECT_EQ(paperValidationDirectory(c.arguments), std::filesystem::path(*c.folder));
      continue;
    }
    // The call has to leave by the exception. If it returns, ADD_FAILURE marks the case as failed
    // and the loop goes on with the next one.
    try {
      paperValidationDirectory(c.arguments);
      ADD_FAILURE() << "accepted";
    } catch (const SelectionError &error) {
      EXPECT_STREQ(error.what(), "Provide an absolute isolated paper-ledger directory.");
    }
  }
  // Removes the link itself and does not follow it to the root.
  std::filesystem::remove(linkFolder, ignored);
}

TEST(LaunchOptions, AnOptionNobodyKnowsIsRefusedAndTheKnownOnesRun) {
  struct Case {
    const char *description;
    QStringList arguments; // after the program's name, as the command line gives them
    QString refusal;       // empty: the line runs
  };
  // Begins with a space because it is appended straight after the full stop of each refusal.
  const QString help = QStringLiteral(" Try 'lumbrevault --help' for the options.");
  // The sentence in the middle is the one paperValidationDirectory throws, with the program's and
  // the option's name put before it.
  const QString paperRefusal =
      "lumbrevault: invalid --paper-validation-root: Provide an absolute isolated paper-ledger directory." + help;
  // An empty refusal means the line is accepted. The two --webEngineArgs rows fix the border: what
  // follows that option is not judged, while "-x" in front of it is still refused.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"native verification", {"--verify-native-workflows", "/tmp/ev"}, {}},
      {"free verification", {"--verify-free-workflows", "/tmp/ev"}, {}},
      {"the paper-ledger folder", {"--paper-validation-root", "/tmp/pl"}, {}},
      // Refused here, before any display is needed, as every other refused option is.
      {"a missing paper-ledger folder", {"--paper-validation-root"}, paperRefusal},
      {"an empty paper-ledger folder", {"--paper-validation-root", ""}, paperRefusal},
      {"a relative paper-ledger folder", {"--paper-validation-root", "ledger"}, paperRefusal},
      {"the root as the paper-ledger folder", {"--paper-validation-root", "/tmp/.."}, paperRefusal},
      {"a long option", {"--no-such-option"}, "lumbrevault: unknown option '--no-such-option'." + help},
      {"a short option", {"-x", "--verify-free-workflows", "/tmp/ev"}, "lumbrevault: unknown option '-x'." + help},
      {"a misspelt verification", {"--verify-native-workflow", "/tmp/ev"},
       "lumbrevault: unknown option '--verify-native-workflow'." + help},
      {"Qt's own options, read before Qt has seen them", {"-platform", "offscreen", "--style", "Fusion", "-reverse"}, {}},
      {"Chromium's arguments after --webEngineArgs", {"--webEngineArgs", "--disable-gpu", "--no-sandbox"}, {}},
      {"the program's options before them still count", {"-x", "--webEngineArgs", "--disable-gpu"},
       "lumbrevault: unknown option '-x'." + help},
      {"a folder after '=' would be ignored, so it is refused",
       {"--paper-validation-root=/tmp/pl"},
       "lumbrevault: give the folder of --paper-validation-root as the next argument, not after '='." + help},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // The program's name goes first because the function takes the whole argument list. No refusal
    // is turned into an empty string, which equals the default refusal of the accepted rows.
    const auto refusal = refusedCommandLine(QStringList{QStringLiteral("lumbrevault")} + c.arguments);
    EXPECT_EQ(refusal.value_or(QString()), c.refusal);
  }
}

// Sets the display variables for one case and puts the old values back.
class DisplayEnvironment {
public:
  // A null pointer unsets the variable and "" sets it to nothing; the display cases test both, so
  // the two must not be merged.
  DisplayEnvironment(const char *display, const char *wayland, const char *platform, const char *runtime) {
    set("DISPLAY", display);
    set("WAYLAND_DISPLAY", wayland);
    set("QT_QPA_PLATFORM", platform);
    set("XDG_RUNTIME_DIR", runtime);
  }
  // Values go back in the order they were saved. That is right only while each name is set once
  // per object: with a second entry for a name, the value put back last would be the one set in
  // between.
  ~DisplayEnvironment() {
    for (const auto &[name, value] : saved_)
      value ? (void)qputenv(name, *value) : (void)qunsetenv(name);
  }

private:
  void set(const char *name, const char *value) {
    // The old value has to be saved before the change. qgetenv gives an empty array for an unset
    // variable too, so the separate check is what lets the destructor unset it again instead of
    // leaving it empty.
    saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    value ? (void)qputenv(name, value) : (void)qunsetenv(name);
  }
  // Only the pointer to each name is kept, so names must outlive the object, as string literals
  // do.
  std::vector<std::pair<const char *, std::optional<QByteArray>>> saved_;
};

// A socket of the test's own, closed with the object; listening() says whether it took its address.
class Listening {
public:
  // A copy would close the same descriptor a second time, by when the number may belong to another
  // file. Moving is ruled out as well, so the optionals below build their sockets in place with
  // emplace.
  Listening(const Listening &) = delete;
  Listening &operator=(const Listening &) = delete;
  ~Listening() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  bool listening() const { return listening_; }

protected:
  Listening() = default;
  // Zero is a valid descriptor, so -1 marks that no socket was opened.
  int fd_ = -1;
  bool listening_ = false;
};

// A listening Unix socket: the abstract one stands for a running X server.
class ListeningSocket : public Listening {
public:
  // The path must fit into sun_path with one byte to spare, for the leading zero of an abstract
  // name or the closing zero of a file path.
  ListeningSocket(const std::string &path, bool abstract) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte, which the zeroed address already holds, so the
    // text is copied one byte further on.
    const std::size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // The length is part of an abstract name, so trailing zeros must not be counted in. For
    // "/tmp/.X11-unix/X6000", 20 characters, both kinds add 21 to the offset of sun_path: 1 + 20
    // for the abstract name, 20 + 1 for a file path.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    // Stops at the first step that fails. An address already taken fails in bind and leaves the
    // object not listening, which the searches below use to find free ones.
    listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr *>(&address), length) == 0 && ::listen(fd_, 4) == 0;
  }
};

// A listening loopback TCP socket, as a forwarded X display of "localhost:n" has.
class ListeningPort : public Listening {
public:
  explicit ListeningPort(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // Bound to loopback only, so the port cannot be reached from other machines.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 4) == 0;
  }
};

TEST(LaunchOptions, AStartWithoutADisplayIsRefusedInPlainWords) {
  // A display number no server of this machine uses, with a listening socket of our own, and the next
  // one, where nothing listens (as DISPLAY=:0 left behind by a desktop that is gone).
  int number = 6000 + static_cast<int>(::getpid() % 2000);
  std::optional<ListeningSocket> server;
  // Numbers are tried in pairs, one to serve and one to stay silent, hence the step of two.
  // Process 4321 starts with 6321 and 6322, then tries 6323 and 6324; starting from the process id
  // keeps tests running side by side mostly apart.
  for (int tries = 0; tries < 100; ++tries, number += 2) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    const std::string next = "/tmp/.X11-unix/X" + std::to_string(number + 1);
    // Free when it can be bound: then nothing listens there.
    if (std::filesystem::exists(path) || std::filesystem::exists(next) || !ListeningSocket(next, true).listening())
      continue;
    // Bound as an abstract name, so no file appears under /tmp/.X11-unix and that folder need not
    // exist.
    server.emplace(path, true);
    if (server->listening())
      break;
  }
  ASSERT_TRUE(server && server->listening()) << "no free display number for the test's own X socket";
  const QByteArray live = ":" + QByteArray::number(number);
  const QByteArray dead = ":" + QByteArray::number(number + 1);
  const QByteArray liveScreen = live + ".0";
  const QByteArray deadOnUnix = "unix" + dead;
  // A forwarded display on loopback: its port is 6000 + the display number.
  int forwarded = 900;
  std::optional<ListeningPort> port;
  // Each emplace closes the socket of the try before. If port 6900 is taken and 6901 is free, the
  // loop ends with forwarded at 901 and the display "localhost:901.0".
  for (; forwarded < 1000; ++forwarded) {
    port.emplace(6000 + forwarded);
    if (port->listening())
      break;
  }
  ASSERT_TRUE(port->listening()) << "no loopback port from 6900 to 6999 is free";
  const QByteArray forwardedLive = "localhost:" + QByteArray::number(forwarded) + ".0";
  // The first port after it that nothing holds stands for an ssh forwarding that has ended.
  int ended = forwarded + 1;
  // The probe is a temporary that closes at once, so the port it found free has no listener
  // afterwards. The search starts one past the port that is still held open above.
  while (ended < 1100 && !ListeningPort(6000 + ended).listening())
    ++ended;
  const QByteArray forwardedDead = "localhost:" + QByteArray::number(ended);
  // A Wayland compositor's socket in a runtime folder of the test's own.
  const QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  // Declared after the folder, so the socket is closed before the folder is deleted.
  const ListeningSocket compositor((runtime.path() + "/wayland-test").toStdString(), false);
  ASSERT_TRUE(compositor.listening());
  const QByteArray absoluteWayland = QFile::encodeName(runtime.path() + "/wayland-test");

  // Used when no variable or option names a usable kind of display; the other text, followed by
  // the name, is for a display that is named but does not answer.
  const QString noDisplay = QStringLiteral("lumbrevault: no display: set DISPLAY or WAYLAND_DISPLAY");
  const QString cannot = QStringLiteral("lumbrevault: cannot connect to display ");
  struct Case {
    const char *description;
    // These pointers lead into the byte arrays above, which must stay alive and unchanged while
    // the table is in use.
    const char *display;
    const char *wayland;
    const char *platform;
    QStringList arguments;
    QString refusal;
  };
  // Without a chosen platform a dead Wayland display falls back to X, and if both are dead both
  // are named, Wayland first. With "wayland" chosen, a live X display does not help.
  const Case cases[] = {
      {"nothing set", nullptr, nullptr, nullptr, {}, noDisplay},
      {"empty variables are no display", "", "", nullptr, {}, noDisplay},
      {"an X display that answers", live, nullptr, nullptr, {}, {}},
      {"with its screen", liveScreen, nullptr, nullptr, {}, {}},
      {"an X display with no server", dead, nullptr, nullptr, {}, cannot + QString::fromLatin1(dead)},
      {"nor on the unix host", deadOnUnix, nullptr, nullptr, {}, cannot + QString::fromLatin1(deadOnUnix)},
      {"a forwarded display whose port answers", forwardedLive, nullptr, nullptr, {}, {}},
      {"a forwarded display that has ended", forwardedDead, nullptr, nullptr, {}, cannot + QString::fromLatin1(forwardedDead)},
      {"a display name that is none", "nowhere", nullptr, nullptr, {}, cannot + "nowhere"},
      {"a Wayland display that answers", nullptr, "wayland-test", nullptr, {}, {}},
      {"named by its path", nullptr, absoluteWayland, nullptr, {}, {}},
      {"a Wayland socket that is gone", nullptr, "wayland-gone", nullptr, {}, cannot + "wayland-gone"},
      {"Qt falls back from a gone Wayland to X", dead, "wayland-gone", nullptr, {}, cannot + "wayland-gone or " + QString::fromLatin1(dead)},
      {"and X answers then", live, "wayland-gone", nullptr, {}, {}},
      {"X chosen without a display", nullptr, nullptr, "xcb", {}, noDisplay},
      {"X chosen, only Wayland set", nullptr, "wayland-test", "xcb", {}, noDisplay},
      {"X chosen, its server gone", dead, "wayland-test", "xcb", {}, cannot + QString::fromLatin1(dead)},
      {"Wayland chosen without a display", nullptr, nullptr, "wayland", {}, noDisplay},
      {"Wayland chosen, its socket gone", live, "wayland-gone", "wayland", {}, cannot + "wayland-gone"},
      {"the offscreen platform needs none", nullptr, nullptr, "offscreen", {}, {}},
      {"nor with a display that is gone", dead, nullptr, "offscreen", {}, {}},
      {"nor does a platform with options", nullptr, nullptr, "minimal:enable_fonts", {}, {}},
      {"one platform of a list without a server is enough", nullptr, nullptr, "wayland;offscreen", {}, {}},
      {"a list of server platforms is not", nullptr, nullptr, "wayland;xcb", {}, noDisplay},
      {"any display of the list that answers is", live, "wayland-gone", "wayland;xcb", {}, {}},
      {"-platform on the line wins over the variable", dead, nullptr, "xcb", {"-platform", "offscreen"}, {}},
      {"as does a server platform on the line", nullptr, nullptr, "offscreen", {"--platform", "xcb"}, noDisplay},
      {"-display names one", nullptr, nullptr, nullptr, {"-display", QString::fromLatin1(live)}, {}},
      {"and wins over DISPLAY", live, nullptr, nullptr, {"-display", QString::fromLatin1(dead)}, cannot + QString::fromLatin1(dead)},
      {"Chromium's arguments are not the program's", nullptr, nullptr, nullptr,
       {"--webEngineArgs", "-platform", "offscreen"}, noDisplay},
  };
  // Every case gets the test's own runtime folder, so "wayland-test" is found there and not in the
  // folder of a running desktop.
  const QByteArray runtimeFolder = QFile::encodeName(runtime.path());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // Has to be a named object: a temporary would put the old variables back before missingDisplay
    // reads them.
    const DisplayEnvironment environment(c.display, c.wayland, c.platform, runtimeFolder.constData());
    const auto refusal = missingDisplay(QStringList{QStringLiteral("lumbrevault")} + c.arguments);
    EXPECT_EQ(refusal.value_or(QString()), c.refusal);
  }
}

TEST(LaunchOptions, TheVersionCarriesTheBuild) {
  // The form a package version and tools that read "name version" expect.
  EXPECT_EQ(versionAndBuild(QStringLiteral("0.1.0"), QStringLiteral("512")), "0.1.0+512");
  // Without a build number the plus sign goes too.
  EXPECT_EQ(versionAndBuild(QStringLiteral("0.1.0"), std::nullopt), "0.1.0");
  EXPECT_EQ(versionAndBuild(std::nullopt, std::nullopt), "development");
}

} // namespace
} // namespace lv
