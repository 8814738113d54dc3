// Loads the ICE module on first use and keeps it loaded (GLib's types cannot
// be unloaded). Only fixed paths are tried, never one from the environment or
// the command line: beside the running program (the build folder), then the
// folder it is installed to.
#include "ice/factory.h"
#include "ice/ice.h"

#include <dlfcn.h>
#include <limits.h>
#include <mutex>
#include <unistd.h>

namespace mofuron::ice {
namespace {

std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    const std::string p(path, static_cast<size_t>(n));
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

struct Loaded {
    MofuronIceFactory factory = nullptr;
    std::string error;
};

Loaded Load() {
    Loaded loaded;
    std::string why;
    for (const std::string& folder : {ProgramFolder(), std::string(MOFURON_ICE_MODULE_DIR)}) {
        if (folder.empty())
            continue;
        const std::string path = folder + "/" MOFURON_ICE_MODULE_FILE;
        if (access(path.c_str(), F_OK) != 0)
            continue;
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* e = dlerror();
            why = e != nullptr ? e : path;
            continue;
        }
        loaded.factory = reinterpret_cast<MofuronIceFactory>(dlsym(module, MOFURON_ICE_FACTORY));
        if (loaded.factory != nullptr)
            return loaded;
        why = path + ": 版が合いません";
        dlclose(module);
    }
    loaded.error = "インターネット対戦の部品 (" MOFURON_ICE_MODULE_FILE ") を読み込めません: " +
                   (why.empty() ? std::string("見つかりません") : why);
    return loaded;
}

} // namespace

std::unique_ptr<Pipe> Open(const Config& config, std::string& error) {
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = Load(); });
    if (loaded.factory == nullptr) {
        error = loaded.error;
        return nullptr;
    }
    std::unique_ptr<Pipe> pipe(loaded.factory(&config, &error));
    return pipe;
}

} // namespace mofuron::ice
