// A throw-away sysfs tree in the shape the SCSI generic scan reads:
// class/scsi_generic/sgN/device -> devices/.../H:C:T:L (with type and an
// optional block queue limit) and class/scsi_host/hostH/proc_name.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace aspitest {

class FakeSysfs {
public:
    FakeSysfs() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillory-aspi-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        root_ = pattern;
        std::filesystem::create_directories(root_ / "sys" / "class" / "scsi_generic");
        std::filesystem::create_directories(root_ / "dev");
    }
    ~FakeSysfs() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    FakeSysfs(const FakeSysfs&) = delete;
    FakeSysfs& operator=(const FakeSysfs&) = delete;

    std::string Sys() const { return (root_ / "sys").string(); }
    std::string Dev() const { return (root_ / "dev").string(); }

    void Host(int host, const std::string& procName) {
        auto dir = root_ / "sys" / "class" / "scsi_host" / ("host" + std::to_string(host));
        std::filesystem::create_directories(dir);
        Write(dir / "proc_name", procName + "\n");
    }

    // parent: the device path above the H:C:T:L folder, e.g.
    // "pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0".
    void Device(const std::string& sg, const std::string& parent, const std::string& hctl, int type,
                int maxHwKb = 0) {
        auto dev = root_ / "sys" / "devices" / parent / hctl;
        std::filesystem::create_directories(dev);
        Write(dev / "type", std::to_string(type) + "\n");
        if (maxHwKb) {
            auto queue = dev / "block" / ("sr" + sg) / "queue";
            std::filesystem::create_directories(queue);
            Write(queue / "max_hw_sectors_kb", std::to_string(maxHwKb) + "\n");
        }
        auto cls = root_ / "sys" / "class" / "scsi_generic" / sg;
        std::filesystem::create_directories(cls);
        std::filesystem::create_directory_symlink(dev, cls / "device");
    }

    // A device node that is an ordinary file (not a SCSI generic device).
    void PlainNode(const std::string& sg) { Write(root_ / "dev" / sg, ""); }

private:
    static void Write(const std::filesystem::path& p, const std::string& text) {
        std::ofstream out(p);
        out << text;
    }
    std::filesystem::path root_;
};

}  // namespace aspitest
