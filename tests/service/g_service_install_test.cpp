// The service file built from its template, the installation of a daemon
// (service file, binary copy, service-manager calls) and its removal, with
// every way they can fail and what they leave behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "content/g_res.h"
#include "service/g_linux_service.h"
#include "service/g_service_script.h"
#include "tests/platform/console_capture.h"
#include "tests/platform/temp_dir.h"
#include "tests/platform/text_file.h"
#include "tests/service/pid_lock.h"

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string resource_text(const g_resource& r) {
    return std::string(reinterpret_cast<const char*>(r.data), r.size);
}

// Every occurrence of `from` in `text` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A service object whose files live in a temporary directory, whose
// service manager is a script that writes each call to calls, and whose
// running program is a small file, program.
class install_sandbox {
public:
    temp_dir dir;
    g_service_t service;
    std::string pid_dir, unit_dir, bin_path, manager, program, program_text;

    install_sandbox() {
        pid_dir = dir.at("run/");
        unit_dir = dir.at("units/");
        bin_path = dir.at("bin/g_quorvalen");
        manager = dir.at("manager");
        program = dir.at("program");
        mkdir(unit_dir.c_str(), 0755);
        mkdir(dir.at("bin").c_str(), 0755);
        write_text(manager,
                   "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + dir.at("calls") + "'\nexit 0\n");
        chmod(manager.c_str(), 0755);
        program_text =
            "\x7f"
            "ELF stands in for the program";
        write_text(program, program_text);
        service.cfg.pid_dir = pid_dir.c_str();
        service.cfg.script_dir = unit_dir.c_str();
        service.cfg.bin_path = bin_path.c_str();
        service.cfg.manager = manager.c_str();
        service.cfg.manager_probe = nullptr;
        service.cfg.exe_path = program.c_str();
        service.b_daemon = false;
    }

    std::string calls() const { return read_text(dir.at("calls")); }
    // The stand-in manager refuses `verb` (its first argument) with `code`.
    void manager_refuses(const std::string& verb, int code) const {
        write_text(manager, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + dir.at("calls") +
                                "'\n[ \"$1\" = '" + verb + "' ] && exit " + std::to_string(code) +
                                "\nexit 0\n");
    }
    std::string unit(const std::string& name) const {
        return unit_dir + "com.kestrum." + name + ".service";
    }
    // The unit template filled in for `name`.
    static std::string expected_unit(const std::string& name) {
        std::string text =
            resource_text(g_res::etc::systemd::system::com_kestrum_quorvalen_service);
        text = replaced(text, "com.kestrum.quorvalen\n", "com.kestrum." + name + "\n");
        return replaced(text, "-d:quorvalen\n", "-d:" + name + "\n");
    }
    std::string installed_messages(const std::string& name) const {
        return "service script installed\n" + unit(name) + "\n\nservice binary installed in\n" +
               bin_path + "\n\n";
    }
    std::string started_calls(const std::string& name) const {
        return "enable com.kestrum." + name + ".service\ndaemon-reload\nstart com.kestrum." + name +
               ".service\n";
    }
    int parse(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        return service.command_line_parser((int) args.size(), argv.data());
    }
};

// A child that waits for signals with the default actions, holding the
// lock of the pid file `lock` as a daemon does; -1 on failure. It has reset
// the handlers it inherited and taken the lock before this returns.
pid_t paused_child(const std::string& lock = "") {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        const int defaults[] = {SIGHUP, SIGINT, SIGTERM};
        for (int sig : defaults)
            signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        char one = 1;
        if (!hold_pid_lock(lock) || write(ready[1], &one, 1) != 1) _exit(1);
        for (;;)
            pause();
    }
    char one;
    if (pid > 0 && read(ready[0], &one, 1) != 1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    close(ready[0]);
    close(ready[1]);
    return pid;
}

// ---------------------------------------------------------------------------
// Template substitution

int fill_template(const std::string& tmpl, const std::string& value, std::string* out,
                  size_t room = 0) {
    std::vector<char> block(room != 0 ? room : g_service_script_room(tmpl.size()));
    size_t length = 12345;
    int rc = g_service_script_fill(tmpl.data(), tmpl.size(), "com.kestrum.", "-d:", '<',
                                   value.c_str(), block.data(), block.size(), &length);
    *out = rc == 0 ? std::string(block.data(), length) : std::string();
    if (rc == 0) {
        EXPECT_EQ(block[length], '\0');
    }
    return rc;
}

TEST(ServiceScript, ValuesAfterTokensAndParamsAreReplacedAndTheRestKept) {
    const struct {
        const char* description;
        const char* tmpl;
        const char* out;  // null: fails
        const char* message;
    } rows[] = {
        {"one of each", "a com.kestrum.old< b -d:old< c", "a com.kestrum.web< b -d:web< c", ""},
        {"several tokens and params", "com.kestrum.x<com.kestrum.<|-d:y< -d:<z",
         "com.kestrum.web<com.kestrum.web<|-d:web< -d:web<z", ""},
        {"a param before the last token is left", "-d:keep< com.kestrum.x< -d:x<",
         "-d:keep< com.kestrum.web< -d:web<", ""},
        {"no token", "nothing -d:x<", nullptr,
         "cannot create service script: token [com.kestrum.] not found in resource\n\n"},
        {"no marker after a token", "com.kestrum.x -d:y", nullptr,
         "cannot create service script: marker [<] after token [com.kestrum.] not found in "
         "resource\n\n"},
        {"no param after the last token", "-d:x< com.kestrum.y<", nullptr,
         "cannot create service script: param [-d:] not found in resource\n\n"},
        {"no marker after a param", "com.kestrum.x< -d:y", nullptr,
         "cannot create service script: marker [<] after param [-d:] not found in resource\n\n"},
        {"empty template", "", nullptr,
         "cannot create service script: token [com.kestrum.] not found in resource\n\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        console_capture console;
        std::string out;
        EXPECT_EQ(fill_template(row.tmpl, "web", &out), row.out != nullptr ? 0 : -1);
        if (row.out != nullptr) {
            EXPECT_EQ(out, row.out);
        }
        EXPECT_EQ(console.out_text(), row.message);
    }
}

TEST(ServiceScript, OutputThatWouldReachTheUnreadTemplateFails) {
    // Nine empty values filled with 255 characters outgrow the room that
    // twice the template and 2048 bytes leave.
    std::string tmpl;
    for (int i = 0; i < 9; i++)
        tmpl += "com.kestrum.<";
    tmpl += "-d:<";
    const std::string name(255, 'n');
    console_capture console;
    std::string out;
    EXPECT_EQ(fill_template(tmpl, name, &out), -1);
    EXPECT_EQ(console.out_text(),
              "cannot create service script: buffer too small, try a shorter name\n\n");

    // Eight fit: 8 + 1 values of 255 = 2295 bytes; room 2 * 108 + 2048 - 109.
    std::string eight;
    for (int i = 0; i < 7; i++)
        eight += "com.kestrum.<";
    eight += "-d:<";
    EXPECT_EQ(fill_template(eight, name, &out), 0);

    // The tail is checked too: a block just one byte short of the output.
    const std::string small = "com.kestrum.< -d:< tail";
    const size_t needed = small.size() + 1 + small.size() + 2 * 3 + 1;
    EXPECT_EQ(fill_template(small, "web", &out, needed), 0);
    EXPECT_EQ(out, "com.kestrum.web< -d:web< tail");
    EXPECT_EQ(fill_template(small, "web", &out, needed - 1), -1);
}

TEST(ServiceScript, BuiltInTemplatesTakeTheNameAndA255CharacterOne) {
    const struct {
        const char* description;
        const g_resource* script;
        char marker;
    } rows[] = {
        {"systemd unit", &g_res::etc::systemd::system::com_kestrum_quorvalen_service, '\n'},
        {"launchd property list", &g_res::Library::LaunchDaemons::com_kestrum_quorvalen_plist, '<'},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        const std::string text = resource_text(*row.script);
        const std::string end(1, row.marker);
        for (const std::string& name : {std::string("web"), std::string(255, 'n')}) {
            std::vector<char> block(g_service_script_room(text.size()));
            size_t length = 0;
            console_capture console;
            ASSERT_EQ(
                g_service_script_fill(text.data(), text.size(), "com.kestrum.", "-d:", row.marker,
                                      name.c_str(), block.data(), block.size(), &length),
                0);
            std::string expected =
                replaced(text, "com.kestrum.quorvalen" + end, "com.kestrum." + name + end);
            expected = replaced(expected, "-d:quorvalen" + end, "-d:" + name + end);
            EXPECT_EQ(std::string(block.data(), length), expected);
            EXPECT_EQ(console.out_text(), "");
        }
    }
    const std::string plist =
        resource_text(g_res::Library::LaunchDaemons::com_kestrum_quorvalen_plist);
    EXPECT_EQ(plist.size(), 676u);
}

// ---------------------------------------------------------------------------
// install

TEST(ServiceInstall, WritesTheUnitCopiesTheBinaryAndStartsTheService) {
    install_sandbox s;
    strcpy(s.service.name, "web");
    console_capture console;
    EXPECT_EQ(s.service.install(nullptr), 0);
    EXPECT_EQ(read_text(s.unit("web")), install_sandbox::expected_unit("web"));
    const std::string unit = read_text(s.unit("web"));
    EXPECT_NE(unit.find("\nExecStart=/usr/local/bin/g_quorvalen -d:web\n"), std::string::npos);
    EXPECT_NE(unit.find("daemon com.kestrum.web\n"), std::string::npos);
    EXPECT_NE(unit.find("\nRestart=on-failure\n"), std::string::npos);
    EXPECT_NE(unit.find("\nUser=root\n"), std::string::npos);
    EXPECT_NE(unit.find("\nWantedBy=multi-user.target\n"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(s.unit("web").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    EXPECT_EQ(read_text(s.bin_path), s.program_text);
    ASSERT_EQ(stat(s.bin_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0111u);
    EXPECT_FALSE(exists(s.bin_path + ".install"));
    EXPECT_EQ(s.calls(), s.started_calls("web"));
    EXPECT_EQ(console.out_text(), s.installed_messages("web"));
}

TEST(ServiceInstall, ParserInstallsAndRemovesTheNamedDaemon) {
    install_sandbox s;
    console_capture console;
    EXPECT_EQ(s.parse({"g_quorvalen", "-d:+.8080:i"}), -1);
    EXPECT_STREQ(s.service.name, "quorvalen.8080");
    EXPECT_EQ(read_text(s.unit("quorvalen.8080")),
              install_sandbox::expected_unit("quorvalen.8080"));
    EXPECT_EQ(s.calls(), s.started_calls("quorvalen.8080"));
    EXPECT_EQ(console.out_text(), s.installed_messages("quorvalen.8080") + "\n");

    EXPECT_EQ(s.service.exit_code, 0);

    EXPECT_EQ(s.parse({"g_quorvalen", "-d:quorvalen.8080", "uninstall"}), -1);
    EXPECT_EQ(s.service.exit_code, 0);
    EXPECT_FALSE(exists(s.unit("quorvalen.8080")));
    EXPECT_TRUE(exists(s.bin_path));  // the binary stays

    // Nothing left to uninstall is a failure too.
    EXPECT_EQ(s.parse({"g_quorvalen", "-d:quorvalen.8080:u"}), -1);
    EXPECT_EQ(s.service.exit_code, 1);
}

TEST(ServiceInstall, StopsARunningDaemonOfTheNameBeforeReplacingItsBinary) {
    install_sandbox s;
    mkdir(s.pid_dir.c_str(), 0700);
    write_text(s.pid_dir + "quorvalen.pid", "2147483646");
    pid_t daemon = paused_child(s.pid_dir + "quorvalen.pid");
    ASSERT_GT(daemon, 0);
    console_capture console;
    EXPECT_EQ(s.service.install(nullptr), 0);
    EXPECT_EQ(s.calls(),
              "enable com.kestrum.quorvalen.service\nstop com.kestrum.quorvalen.service\n"
              "daemon-reload\nstart com.kestrum.quorvalen.service\n");
    int status = 0;
    EXPECT_EQ(waitpid(daemon, &status, 0), daemon);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_NE(console.out_text().find("sending " + std::to_string(SIGINT) + " to process " +
                                      std::to_string(daemon)),
              std::string::npos);
}

TEST(ServiceInstall, TheInstalledBinaryIsNotCopiedOntoItself) {
    const struct {
        const char* description;
        int link;  // 0: the same path, 1: a hard link, 2: a symbolic link
    } rows[] = {{"same path", 0}, {"hard link", 1}, {"symbolic link", 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        install_sandbox s;
        write_text(s.bin_path, "installed binary");
        std::string other = s.dir.at("other_name");
        if (row.link == 1) {
            ASSERT_EQ(link(s.bin_path.c_str(), other.c_str()), 0);
        } else if (row.link == 2) {
            ASSERT_EQ(symlink(s.bin_path.c_str(), other.c_str()), 0);
        }
        s.service.cfg.exe_path = row.link == 0 ? s.bin_path.c_str() : other.c_str();
        console_capture console;
        EXPECT_EQ(s.service.install(nullptr), 0);
        EXPECT_EQ(read_text(s.bin_path), "installed binary");
        EXPECT_EQ(console.out_text(), "service script installed\n" + s.unit("quorvalen") +
                                          "\n\nservice binary already installed in\n" + s.bin_path +
                                          "\n\n");
        EXPECT_EQ(s.calls(), s.started_calls("quorvalen"));
    }
}

TEST(ServiceInstall, WithoutItsOwnPathTheProgramArgumentIsTheSource) {
    install_sandbox s;
    s.service.cfg.exe_path = "";  // the system cannot tell
    console_capture console;
    EXPECT_EQ(s.service.install(s.program.c_str()), 0);
    EXPECT_EQ(read_text(s.bin_path), s.program_text);
    EXPECT_EQ(console.out_text(), s.installed_messages("quorvalen"));
}

// Nothing is said to be installed unless all of it is: a failure tells only
// itself, and the service that was enabled is disabled again.
TEST(ServiceInstall, FailuresLeaveNoServiceFileAndNoBinary) {
    const struct {
        const char* description;
        void (*arrange)(install_sandbox&);
        const char* message;  // %u stands for the unit path, %b for the binary path, %m for the
                              // manager's program
        const char* calls;
    } rows[] = {
        {"no source program",
         [](install_sandbox& s) {
             s.service.cfg.exe_path = "";
             s.service.cfg.product = "no_such_program_here";
         },
         "please make sure no_such_program_here exists in the current directory\nor run with full "
         "path\n\n",
         "enable com.kestrum.quorvalen.service\ndisable com.kestrum.quorvalen.service\n"},
        {"binary directory missing", [](install_sandbox& s) { rmdir(s.dir.at("bin").c_str()); },
         "cannot create service binary\n%b\n\n",
         "enable com.kestrum.quorvalen.service\ndisable com.kestrum.quorvalen.service\n"},
        {"source unreadable (a directory)",
         [](install_sandbox& s) { s.service.cfg.exe_path = s.unit_dir.c_str(); },
         "cannot read or write service binary\n%b\n\n",
         "enable com.kestrum.quorvalen.service\ndisable com.kestrum.quorvalen.service\n"},
        {"unit directory missing",
         [](install_sandbox& s) { s.service.cfg.script_dir = "/nonexistent/units/"; },
         "cannot create service script:\n/nonexistent/units/com.kestrum.quorvalen.service\n\n", ""},
        {"service manager missing",
         [](install_sandbox& s) { s.service.cfg.manager = "/nonexistent/manager"; },
         "systemd is not installed on this machine (/nonexistent/manager: No such file or "
         "directory): cannot install\n\n",
         ""},
        {"service manager not running",
         [](install_sandbox& s) {
             static std::string probe;
             probe = s.dir.at("no/systemd/system");
             s.service.cfg.manager_probe = probe.c_str();
         },
         "systemd is not running on this machine: cannot install\n\n", ""},
        {"the manager refuses the enable",
         [](install_sandbox& s) { s.manager_refuses("enable", 3); },
         "failed to execute %m command: No such process\ncom.kestrum.quorvalen.service enable\n\n",
         "enable com.kestrum.quorvalen.service\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        install_sandbox s;
        row.arrange(s);
        char unit_path[320];
        ASSERT_EQ(s.service.get_service_script_path(unit_path, sizeof(unit_path)), 0);
        console_capture console;
        EXPECT_EQ(s.service.install(nullptr), -1);
        std::string message = replaced(
            replaced(replaced(row.message, "%b", s.bin_path), "%u", unit_path), "%m", s.manager);
        EXPECT_EQ(console.out_text(), message);
        EXPECT_FALSE(exists(unit_path));
        EXPECT_FALSE(exists(s.bin_path));
        EXPECT_FALSE(exists(s.bin_path + ".install"));
        EXPECT_EQ(s.calls(), row.calls);
    }
}

TEST(ServiceInstall, AStartThatFailsLeavesTheServiceInstalledAndFailsTheCommand) {
    install_sandbox s;
    s.manager_refuses("start", 4);
    console_capture console;
    EXPECT_EQ(s.parse({"g_quorvalen", "-di"}), -1);
    EXPECT_EQ(s.service.exit_code, 1);
    EXPECT_EQ(console.out_text(), s.installed_messages("quorvalen") + "failed to execute " +
                                      s.manager + " command: " + strerror(4) +
                                      "\ncom.kestrum.quorvalen.service start\n\n\n");
    EXPECT_EQ(read_text(s.unit("quorvalen")), install_sandbox::expected_unit("quorvalen"));
    EXPECT_EQ(read_text(s.bin_path), s.program_text);
    EXPECT_EQ(s.calls(), s.started_calls("quorvalen"));
}

TEST(ServiceInstall, CopyThatFailsHalfWayLeavesNeitherBinaryNorUnit) {
    install_sandbox s;
    const std::string big(300000, 'b');
    write_text(s.program, big);
    const std::string out_path = s.dir.at("child_out");
    // Files may grow to 100000 bytes in the child: the copy breaks off after
    // the first block.
    pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        FILE* out = fopen(out_path.c_str(), "w");
        g_console_out = out;
        int rc = s.service.install(nullptr);
        fflush(out);
        _exit(rc == -1 ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_text(out_path), "cannot read or write service binary\n" + s.bin_path + "\n\n");
    EXPECT_FALSE(exists(s.unit("quorvalen")));
    EXPECT_FALSE(exists(s.bin_path));
    EXPECT_FALSE(exists(s.bin_path + ".install"));
}

TEST(ServiceInstall, FailedCopyKeepsTheBinaryInstalledBefore) {
    install_sandbox s;
    write_text(s.bin_path, "earlier binary");
    s.service.cfg.exe_path = s.unit_dir.c_str();  // unreadable source
    console_capture console;
    EXPECT_EQ(s.service.install(nullptr), -1);
    EXPECT_EQ(read_text(s.bin_path), "earlier binary");
}

TEST(ServiceInstall, TemplateWithoutMarkerRemovesTheEarlierUnitOfTheName) {
    install_sandbox s;
    write_text(s.unit("quorvalen"), "left by an earlier installation");
    // The last line lacks its line end.
    static const char broken[] =
        "Description=com.kestrum.quorvalen\nExecStart=/usr/local/bin/g_quorvalen -d:quorvalen";
    g_resource tmpl = *s.service.cfg.script;
    tmpl.data = reinterpret_cast<const uint8_t*>(broken);
    tmpl.size = sizeof(broken) - 1;
    s.service.cfg.script = &tmpl;
    console_capture console;
    EXPECT_EQ(s.service.install(nullptr), -1);
    EXPECT_FALSE(exists(s.unit("quorvalen")));
    EXPECT_EQ(
        console.out_text(),
        "cannot create service script: marker [\n] after param [-d:] not found in resource\n\n");
    EXPECT_EQ(s.calls(), "");
}

TEST(ServiceInstall, NamesTheServiceManagerRefusesAreNotInstalled) {
    const struct {
        const char* description;
        std::string name;
        bool b_ok;
    } rows[] = {
        {"letters, digits, dot, dash, underscore", "web-01_a.8080", true},
        {"235 characters: a unit name of 255", std::string(235, 'n'), true},
        {"236 characters", std::string(236, 'n'), false},
        {"a blank would split ExecStart", "my web", false},
        {"percent is a unit specifier", "web%n", false},
        {"dollar expands a variable", "web$HOME", false},
        {"a line end would add a directive", "web\nExecStartPre=/bin/true", false},
        {"@ makes a template instance", "web@1", false},
        {"non-ASCII",
         "w\xc3\xa9"
         "b",
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        install_sandbox s;
        strcpy(s.service.name, row.name.c_str());
        console_capture console;
        EXPECT_EQ(s.service.install(nullptr), row.b_ok ? 0 : -1);
        EXPECT_EQ(exists(s.unit(row.name)), row.b_ok);
        if (!row.b_ok) {
            // In the C locale (until a server object has set its own) the
            // wide console cannot show a non-ASCII name and breaks off there.
            std::string message =
                "cannot create service script: the service manager does not accept the name ";
            if (static_cast<unsigned char>(row.name[1]) < 0x80 || MB_CUR_MAX > 1)
                message += row.name + "\n\n";
            EXPECT_EQ(console.out_text(), message);
            EXPECT_EQ(s.calls(), "");
        }
    }
}

TEST(ServiceInstall, PathThatDoesNotFitIsReportedAsTooLarge) {
    install_sandbox s;
    std::string deep = s.unit_dir + std::string(300, 'd') + "/";
    s.service.cfg.script_dir = deep.c_str();
    console_capture console;
    EXPECT_EQ(s.service.install(nullptr), -1);
    s.service.remove();
    EXPECT_EQ(console.out_text(),
              "cannot create service script: service name is too large\n\n"
              "cannot remove service script: service name is too large\n\n");
    EXPECT_EQ(s.calls(), "");
}

// ---------------------------------------------------------------------------
// remove

TEST(ServiceRemove, NameNeverInstalledIsReportedAndNothingIsStopped) {
    install_sandbox s;
    mkdir(s.pid_dir.c_str(), 0700);
    write_text(s.pid_dir + "web.pid", "2147483646");
    pid_t daemon = paused_child(s.pid_dir + "web.pid");
    ASSERT_GT(daemon, 0);
    strcpy(s.service.name, "web");
    console_capture console;
    s.service.remove();
    EXPECT_EQ(console.out_text(), "service script is not installed\n" + s.unit("web") + "\n\n");
    EXPECT_EQ(s.calls(), "");
    EXPECT_EQ(waitpid(daemon, nullptr, WNOHANG), 0) << "the daemon was signalled";
    kill(daemon, SIGKILL);
    waitpid(daemon, nullptr, 0);
}

TEST(ServiceRemove, InstalledServiceIsStoppedAndItsFileDeleted) {
    install_sandbox s;
    mkdir(s.pid_dir.c_str(), 0700);
    write_text(s.pid_dir + "quorvalen.pid", "2147483646");
    pid_t daemon = paused_child(s.pid_dir + "quorvalen.pid");
    ASSERT_GT(daemon, 0);
    write_text(s.unit("quorvalen"), "unit");
    console_capture console;
    s.service.remove();
    EXPECT_EQ(console.out_text(), "sending " + std::to_string(SIGINT) + " to process " +
                                      std::to_string(daemon) + "...  OK\nservice script removed\n" +
                                      s.unit("quorvalen") + "\n\n");
    EXPECT_EQ(s.calls(), "stop com.kestrum.quorvalen.service\n");
    EXPECT_FALSE(exists(s.unit("quorvalen")));
    int status = 0;
    EXPECT_EQ(waitpid(daemon, &status, 0), daemon);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
}

TEST(ServiceRemove, FileThatCannotBeDeletedIsReportedWithItsError) {
    install_sandbox s;
    mkdir(s.unit("quorvalen").c_str(), 0755);
    write_text(s.unit("quorvalen") + "/inside", "x");
    console_capture console;
    s.service.remove();
    EXPECT_EQ(console.out_text(), "cannot remove service script: " + std::to_string(EISDIR) + "  " +
                                      strerror(EISDIR) + "\n" + s.unit("quorvalen") + "\n\n");
    EXPECT_TRUE(exists(s.unit("quorvalen")));
}

}  // namespace
