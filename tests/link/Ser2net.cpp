/*
 * Runs ser2net as a child process on a loopback port and makes sure that this child, not some
 * other program, is what listens there. Start finds the program, makes a temporary folder and
 * tries port after port through StartOn, which writes the configuration, spawns the child and
 * leaves the waiting to AwaitListening. That check matches the socket inodes the child holds
 * against the kernel's table of TCP sockets. The member pid_ is positive while there is a child to
 * signal and reap, and goes back to -1 once it is reaped.
 */
#include "tests/link/Ser2net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "sim/SimProcess.h"

namespace vedla::test {
namespace {

// Port 0 lets the system choose a free port at bind; getsockname then tells which.
sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The inodes of the sockets that process `pid` holds open.
std::set<std::string> SocketsOf(pid_t pid) {
    std::set<std::string> inodes;
    std::error_code error;
    const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
    // With the error code, a folder that cannot be opened, as when the process is gone, gives an
    // empty set and not an exception.
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // A descriptor may be closed between the listing and the reading of its link; such an
        // entry is skipped.
        if (!error && target.starts_with("socket:[") && target.ends_with("]")) {
            // Cuts the 8 characters before the number and the bracket after it: "socket:[12345]"
            // has 14 characters, so 14 - 9 = 5 are kept, "12345".
            inodes.insert(target.substr(8, target.size() - 9));
        }
    }
    return inodes;
}

// Who listens on TCP port `port` of this machine's IPv4 addresses (/proc/net/tcp).
enum class Listener { Nobody, Process, Another };
// Several rows can carry the same port on different addresses. A row owned by one of `sockets`
// decides at once, while a foreign one is only remembered until the table has been read through.
// An unreadable table gives Nobody.
Listener ListenerOn(int port, const std::set<std::string> &sockets) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    Listener found = Listener::Nobody;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // The columns are separated by blanks, and the inode is the tenth.
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        const std::size_t colon = local.find(':');
        // State 0A is listening. Address and port are in hexadecimal: in "0100007F:1F90" the port
        // is 0x1F90, which is 8080.
        if (state != "0A" || colon == std::string::npos ||
            std::stoi(local.substr(colon + 1), nullptr, 16) != port) {
            continue;  // not listening, or another port
        }
        if (sockets.contains(inode)) {
            return Listener::Process;
        }
        found = Listener::Another;
    }
    return found;
}

// ser2net on the search path, or in the system folders that a user's path may lack.
std::string FindSer2net() {
    std::vector<std::string> folders;
    if (const char *path = std::getenv("PATH")) {
        std::stringstream parts(path);
        std::string part;
        while (std::getline(parts, part, ':')) {
            folders.push_back(part);
        }
    }
    // Added behind the folders of PATH, so a ser2net on the search path wins.
    folders.insert(folders.end(), {"/usr/sbin", "/sbin", "/usr/bin"});
    for (const std::string &folder : folders) {
        const std::string candidate = folder + "/ser2net";
        // An empty part of PATH would turn into "/ser2net" in the root folder, so it is passed
        // over.
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

// A file that cannot be opened gives an empty string, so error texts can be built without a check.
std::string ReadAll(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Binds to port 0, asks which port that became and lets it go again. The result is -1 when a step
// fails.
int FreeLocalPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    int port = -1;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

RefusingLocalPort::RefusingLocalPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    // There is no listen call, which is why connections are refused. The descriptor stays open so
    // that the port stays taken.
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size) == 0) {
        port_ = ntohs(address.sin_port);
    }
}

RefusingLocalPort::~RefusingLocalPort() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

Ser2net::~Ser2net() {
    // The child keeps its log in the folder, so it must have ended before the folder is removed.
    Stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

void Ser2net::Stop() {
    End(SIGTERM);
}

void Ser2net::End(int signal) {
    // The guard matters: kill with pid -1 would signal every process this user may signal. It also
    // makes a second Stop do nothing.
    if (pid_ > 0) {
        kill(pid_, signal);
        int status = 0;
        // Waiting reaps the child, and its sockets are closed by then. A wait broken by a signal
        // is taken up again.
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // The system may give the number to another process, so it must not be signalled again.
        pid_ = -1;
    }
}

bool Ser2net::Start(const std::string &device, Accepter accepter, std::string *error,
                    const std::string &settings) {
    const std::string program = FindSer2net();
    if (program.empty()) {
        *error = "ser2net is not installed (scripts/deps.sh installs it)";
        return false;
    }
    // mkdtemp replaces the six X in place, so it needs this writable string.
    std::string folder = (std::filesystem::temp_directory_path() / "ser2net-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        *error = "cannot make a folder for ser2net: " + std::string(std::strerror(errno));
        return false;
    }
    // Set only once the folder exists, so the destructor never removes a path that was not made
    // here.
    folder_ = folder;
    // A port found free may be taken by another program before ser2net binds it:
    // then ser2net goes on running without it, and it starts again on another port.
    for (int tries = 0; tries < kStartTries; ++tries) {
        const Started started =
            StartOn(program, FreeLocalPort(), device, accepter, settings, error);
        // Only a taken port is worth another try. After any other failure *error already holds the
        // reason.
        if (started != Started::PortTaken) {
            return started == Started::Listening;
        }
    }
    *error = "every port tried was taken by another program before ser2net listened on it";
    return false;
}

Ser2net::Started Ser2net::StartOn(const std::string &program, int port, const std::string &device,
                                  Accepter accepter, const std::string &settings,
                                  std::string *error) {
    const bool telnet = accepter == Accepter::Rfc2217;
    const std::string config = folder_ + "/ser2net.yaml";
    const std::string log = folder_ + "/ser2net.log";
    {
        // The enclosing block closes the file, and so writes it out, before ser2net is started to
        // read it.
        std::ofstream out(config);
        out << "connection: &line\n"
            << "  accepter: " << (telnet ? "telnet(rfc2217),tcp," : "tcp,") << "127.0.0.1," << port
            << "\n"
            << "  connector: serialdev," << device << "," << settings << ",local\n";
    }
    // Set before the outcome is known and overwritten by the next try, so it is meaningful only
    // after Start has returned true.
    url_ = (telnet ? "rfc2217://127.0.0.1:" : "socket://127.0.0.1:") + std::to_string(port);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The log is emptied at each try, so an error quotes the output of the latest ser2net alone.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in the order they were added, so standard error joins the log that standard
    // output was just opened on.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // -n: in the foreground; -u: no UUCP lock files; -c: this configuration only.
    const int spawned =
        SpawnProgram(program, {"-n", "-u", "-c", config}, &actions, {SIGTERM}, &pid_);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // No child exists, so End must find nothing to signal.
        pid_ = -1;
        *error = program + ": " + std::strerror(spawned);
        return Started::Failed;
    }
    return AwaitListening(port, log, error);
}

// Waits until ser2net itself listens on `port`: a socket of its own in the listening
// state on it, not merely a port that takes connections, which another program may
// have bound meanwhile.
Ser2net::Started Ser2net::AwaitListening(int port, const std::string &log, std::string *error) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        // The child's sockets are read afresh in each round, since it opens them some time after
        // its start.
        const Listener listener = ListenerOn(port, SocketsOf(pid_));
        if (listener == Listener::Process) {
            return Started::Listening;
        }
        if (listener == Listener::Another) {
            // Without its port ser2net keeps trying to bind it, deaf to SIGTERM.
            End(SIGKILL);
            return Started::PortTaken;
        }
        int status = 0;
        // WNOHANG returns 0 while the child runs. When it returns the pid, the child is already
        // reaped, so pid_ is cleared here and End is not used.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            *error = "ser2net ended at start: " + ReadAll(log);
            return Started::Failed;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // Stopped before the log is read, so that the text holds all that ser2net wrote.
            Stop();
            *error = "ser2net did not listen on port " + std::to_string(port) +
                     " within 5 s: " + ReadAll(log);
            return Started::Failed;
        }
        // The next look after a short pause; the deadline bounds the whole.
        (void)poll(nullptr, 0, 10);
    }
}

}  // namespace vedla::test
