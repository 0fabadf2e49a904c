#include "test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "tests/server/support/http_client.h"

namespace test_support {

namespace {

// Both the port and the loopback address are put in network byte order, as bind needs them.
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

// The pid and a counter shared by every TempFolder in the process make each name unique, e.g. "网站
// 启动测试 4711-0", then "-1", so parallel test runs and several folders in one test never collide;
// any leftover of that name is removed before the folder is created.
TempFolder::TempFolder(std::string_view name) {
    static std::atomic<int> counter{0};
    const std::string unique =
        std::string(name) + " " + std::to_string(getpid()) + "-" + std::to_string(counter++);
    path_ = std::filesystem::temp_directory_path() / std::u8string(unique.begin(), unique.end());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

// The error_code overload keeps the destructor from throwing when removal fails.
TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::text() const {
    const std::u8string utf8 = path_.u8string();
    return std::string(utf8.begin(), utf8.end());
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool port_accepts(int port) { return HttpConnection(port).IsOpen(); }

// On a failed bind or listen the socket is closed and fd_ set to -1, so holding() reports false
// and the destructor closes nothing.
PortHolder::PortHolder(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 8) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

PortHolder::~PortHolder() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace test_support
