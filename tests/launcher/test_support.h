#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// "网站 启动" in GBK bytes, which are not UTF-8: the name such a folder gets when an archive made
// on Windows is unzipped on Linux.
inline constexpr std::string_view kGbkName = "\xcd\xf8\xd5\xbe \xc6\xf4\xb6\xaf";

// A fresh folder whose name starts with `name` (bytes, by default Chinese characters and a space
// in UTF-8); removed on destruction.
class TempFolder {
  public:
    explicit TempFolder(std::string_view name = "网站 启动测试");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string text() const;  // the path's bytes
    std::filesystem::path web() const { return path_ / "web"; }

  private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// True when something accepts connections on 127.0.0.1:port.
bool port_accepts(int port);

// A listening socket on 127.0.0.1:port, closed on destruction.
class PortHolder {
  public:
    explicit PortHolder(int port);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    bool holding() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace test_support
