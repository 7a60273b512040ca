// The built plug-in loaded as a host loads it: its exports found by name,
// by decorated name and by ordinal, and called through the addresses found,
// with the calling convention the host uses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "plugin_library.h"
#include "support/host_recorder.h"

namespace vesk {
namespace {

using testing::recorder;
using testing::recorder_table;
using testing::reset_recorder;

// The exports with their decorated names; the plain name has the odd
// ordinal, the decorated name the even one after it.
struct EXPORT {
    const char* name;
    const char* decorated;
    int ordinal;
};
const EXPORT exports[] = {
    {"QTW_GetInfo", "_QTW_GetInfo@4", 1}, {"QTW_Import", "_QTW_Import@4", 3},
    {"QTW_Init", "_QTW_Init@12", 5},      {"QTW_Probe", "_QTW_Probe@20", 7},
    {"QTW_Shutdown", "_QTW_Shutdown@0", 9},
};

class PluginExports : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(plugin.load(VESK_PLUGIN_PATH, error)) << VESK_PLUGIN_PATH << ": " << error;
        reset_recorder();
    }

    // The addresses the loader fills in for the five plain names.
    std::vector<void*> loaded() const {
        return {reinterpret_cast<void*>(plugin.get_info), reinterpret_cast<void*>(plugin.import),
                reinterpret_cast<void*>(plugin.init), reinterpret_cast<void*>(plugin.probe),
                reinterpret_cast<void*>(plugin.shutdown)};
    }

    PLUGIN_LIBRARY plugin;
};

TEST_F(PluginExports, EveryExportIsFoundByName) {
    const std::vector<void*> addresses = loaded();
    for (std::size_t i = 0; i < std::size(exports); ++i) {
        SCOPED_TRACE(exports[i].name);
        void* const address = plugin.symbol(exports[i].name);
        EXPECT_NE(address, nullptr);
        EXPECT_EQ(address, addresses[i]);
    }
}

#if defined(_WIN32)
TEST_F(PluginExports, PlainAndDecoratedNamesAndOrdinalsLeadToOneAddress) {
    for (const EXPORT& e : exports) {
        SCOPED_TRACE(e.name);
        void* const plain = plugin.symbol(e.name);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(plugin.symbol(e.decorated), plain);
        EXPECT_EQ(plugin.symbol(MAKEINTRESOURCEA(e.ordinal)), plain);
        EXPECT_EQ(plugin.symbol(MAKEINTRESOURCEA(e.ordinal + 1)), plain);
    }
    // Ten ordinals and no more.
    EXPECT_EQ(plugin.symbol(MAKEINTRESOURCEA(11)), nullptr);
}
#endif

TEST_F(PluginExports, CallsThroughTheLoadedAddresses) {
    QTW_INFO info;
    std::memset(&info, 0xCD, sizeof info);
    info.size = 0;
    EXPECT_EQ(plugin.get_info(&info), 0);
    EXPECT_EQ(info.size, 32);
    EXPECT_EQ(info.version, 1);
    EXPECT_STREQ(info.name, "Vesk");
    EXPECT_STREQ(info.short_name, "Vesk");
    EXPECT_STREQ(info.display_name, "Vesk");
    EXPECT_STREQ(info.filter,
                 "Vesk files(*.nnn)|*.0??;*.1??;*.2??;*.3??;*.4??;*.5??;*.6??;*.7??;*.8??;*.9??|"
                 "All files(*.*)|*.*|");
    EXPECT_EQ(info.attributes, 0x60);

    const std::vector<host_entry> table = recorder_table();
    EXPECT_EQ(plugin.init(2, table.data(), 19), 1);
    EXPECT_EQ(plugin.init(1, table.data(), 11), 1);
    EXPECT_EQ(plugin.init(1, table.data(), 19), 0);
    EXPECT_EQ(plugin.probe(nullptr, nullptr, 0, nullptr, nullptr), 0);
    plugin.shutdown();
    plugin.shutdown();

    // The table stays installed: an empty import runs its batch.
    QTW_REQUEST request{};
    int32_t result = -1;
    request.result = &result;
    recorder().batch_result_value = 4;
    EXPECT_EQ(plugin.import(&request), 0);
    EXPECT_EQ(recorder().calls, (std::vector<std::string>{"begin", "end", "result"}));
    EXPECT_EQ(result, 4);
    EXPECT_EQ(plugin.import(nullptr), 1);
}

#if defined(_WIN32) && !defined(_WIN64)
// Calls `function` with 32-bit `arguments` pushed from right to left, on a
// stack aligned to 16 bytes at the call, and answers the bytes the function
// removed from the stack: 4 per argument under the standard convention, none
// under the C convention. `result` receives what the function returned.
uint32_t removed_by_call(const void* function, const std::vector<uint32_t>& arguments,
                         uint32_t& result) {
    uint32_t count = static_cast<uint32_t>(arguments.size());
    uint32_t padding = (16 - 4 * count % 16) % 16;
    const uint32_t* values = arguments.data();
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "andl $-16, %%esp\n\t"
        "subl %%eax, %%esp\n"
        "1:\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "pushl -4(%%edx,%%ecx,4)\n\t"
        "decl %%ecx\n\t"
        "jmp 1b\n"
        "2:\n\t"
        "movl %%esp, %%edi\n\t"
        "call *%%ebx\n\t"
        "movl %%esp, %%ecx\n\t"
        "subl %%edi, %%ecx\n\t"
        "movl %%esi, %%esp\n\t"
        : "+a"(padding), "+c"(count), "+d"(values)
        : "b"(function)
        : "esi", "edi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6",
          "xmm7");
    result = padding;
    return count;
}

int32_t QTW_CDECL c_convention_double(int32_t value) { return 2 * value; }
int32_t QTW_STDCALL standard_convention_double(int32_t value) { return 2 * value; }

uint32_t word(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

TEST_F(PluginExports, EveryCallLeavesTheStackAsTheStandardConventionDoes) {
    uint32_t result = 0;
    // The measure itself, on functions of both conventions.
    EXPECT_EQ(removed_by_call(reinterpret_cast<const void*>(c_convention_double), {21}, result),
              0u);
    EXPECT_EQ(result, 42u);
    EXPECT_EQ(removed_by_call(reinterpret_cast<const void*>(standard_convention_double), {21},
                              result),
              4u);
    EXPECT_EQ(result, 42u);

    QTW_INFO info{};
    const std::vector<host_entry> table = recorder_table();
    struct CASE {
        const char* name;
        std::vector<uint32_t> arguments;
        uint32_t result;
    };
    const std::vector<CASE> cases = {
        {"QTW_GetInfo", {word(&info)}, 0},
        {"QTW_Init", {2, word(table.data()), 19}, 1},
        {"QTW_Init", {1, word(table.data()), 19}, 0},
        {"QTW_Probe", {0, 0, 0, 0, 0}, 0},
        {"QTW_Import", {0}, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(removed_by_call(plugin.symbol(c.name), c.arguments, result),
                  4 * c.arguments.size());
        EXPECT_EQ(result, c.result);
    }
    EXPECT_EQ(info.size, 32);
    EXPECT_EQ(removed_by_call(plugin.symbol("QTW_Shutdown"), {}, result), 0u);
}
#endif

}  // namespace
}  // namespace vesk
