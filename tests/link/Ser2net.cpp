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
#include <sstream>
#include <vector>

#include "sim/SimProcess.h"

namespace vedla::test {
namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const sockaddr_in address = Loopback(port);
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return connected;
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
    folders.insert(folders.end(), {"/usr/sbin", "/sbin", "/usr/bin"});
    for (const std::string &folder : folders) {
        const std::string candidate = folder + "/ser2net";
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

std::string ReadAll(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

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

Ser2net::~Ser2net() {
    Stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

void Ser2net::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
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
    std::string folder = (std::filesystem::temp_directory_path() / "ser2net-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        *error = "cannot make a folder for ser2net: " + std::string(std::strerror(errno));
        return false;
    }
    folder_ = folder;
    const int port = FreeLocalPort();
    const bool telnet = accepter == Accepter::Rfc2217;
    const std::string config = folder_ + "/ser2net.yaml";
    const std::string log = folder_ + "/ser2net.log";
    {
        std::ofstream out(config);
        out << "connection: &line\n"
            << "  accepter: " << (telnet ? "telnet(rfc2217),tcp," : "tcp,") << "127.0.0.1," << port
            << "\n"
            << "  connector: serialdev," << device << "," << settings << ",local\n";
    }
    url_ = (telnet ? "rfc2217://127.0.0.1:" : "socket://127.0.0.1:") + std::to_string(port);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // -n: in the foreground; -u: no UUCP lock files; -c: this configuration only.
    const int spawned =
        SpawnProgram(program, {"-n", "-u", "-c", config}, &actions, {SIGTERM}, &pid_);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        *error = program + ": " + std::strerror(spawned);
        return false;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Accepts(port)) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            *error = "ser2net ended at start: " + ReadAll(log);
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            Stop();
            *error = "ser2net did not listen on port " + std::to_string(port) +
                     " within 5 s: " + ReadAll(log);
            return false;
        }
        // The next try after a short pause; the deadline bounds the whole.
        (void)poll(nullptr, 0, 10);
    }
    return true;
}

}  // namespace vedla::test
