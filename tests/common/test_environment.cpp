// Every test program runs without a display and with the C locale's decimal point, whatever
// the shell that started it has set, and keeps the programs' remembered settings in a
// configuration folder of its own (XDG_CONFIG_HOME), and their readings store in a data folder
// of its own (XDG_DATA_HOME), never in the user's home. CTest cannot pass
// more than one variable through the discovered tests' properties, so the programs set them
// themselves, before main.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

std::string& configHome() {
    static std::string path;
    return path;
}

pid_t& configHomeOwner() {
    static pid_t pid = 0;
    return pid;
}

void removeConfigHome() {
    // A forked child that exits normally must not take the folder from its parent.
    if (configHomeOwner() != ::getpid() || configHome().empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(configHome(), ignored);
}

// Before every other initialiser of the program (a suite's own may point XDG_CONFIG_HOME
// elsewhere once more), and before the first QSettings, which reads the variable once per
// process.
__attribute__((constructor(101))) void setTestEnvironment() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LC_ALL", "C.UTF-8", 1);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vq530-test-config-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot create a temporary configuration folder\n");
        std::abort();
    }
    configHome() = pattern;
    configHomeOwner() = ::getpid();
    setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
    // The readings store's default file too: a reader run by a test writes there.
    setenv("XDG_DATA_HOME", (pattern + "/data").c_str(), 1);
    std::atexit(removeConfigHome);
}

// Each test starts with flowarc's remembered link settings forgotten.
class ForgetFlowarcSettings : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        const char* home = std::getenv("XDG_CONFIG_HOME");
        if (home == nullptr)
            return;
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(home) / "vq530" / "flowarc.conf", ignored);
    }
};

[[maybe_unused]] const bool settingsForgotten = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetFlowarcSettings);
    return true;
}();

} // namespace
