// The five exports, called in-process: the descriptor, the installing and
// refusing of the host's table, the import guard and the forgetting of the
// progress callback.
//
// The module state behind the exports is process-wide. The first test below
// runs before any other in this program touches it (the host service tests
// before it use tables of their own); every later test installs the table it
// needs itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "boundary/exports.h"
#include "support/host_recorder.h"

namespace vesk {
namespace {

using testing::recorder;
using testing::recorder_progress;
using testing::recorder_table;
using testing::reset_recorder;

using CALLS = std::vector<std::string>;

// Pairs of label and pattern, each part closed by a bar. The first pair is 18 + 60 characters and
// the second 15 + 4, which makes the 97 that the descriptor test expects.
const char* const filter =
    "Vesk files(*.nnn)|*.0??;*.1??;*.2??;*.3??;*.4??;*.5??;*.6??;*.7??;*.8??;*.9??|"
    "All files(*.*)|*.*|";

// A request for one file that does not exist: the batch reports it as "xxx"
// and calls no output service.
struct ONE_MISSING_FILE {
    // The request points into this object, at its files array and its result, so the object must
    // outlive the import and must not be copied: a copy's request would still point at the first
    // object.
    explicit ONE_MISSING_FILE(progress_fn progress = recorder_progress, void* user = nullptr) {
        request.folder = "no-such-folder-for-vesk-tests";
        request.file_count = 1;
        request.files = files;
        request.progress = progress;
        request.user_data = user;
        request.result = &result;
    }
    const char* files[1] = {"missing.001"};
    // A mark that no result was written: the tests of refused imports check that it is still -1.
    int32_t result = -1;
    QTW_REQUEST request{};
};

// The local table is gone when this returns, so the imports that follow work only because the
// module keeps the entries themselves and not a pointer to the table.
int32_t init_with_recorder() {
    const std::vector<host_entry> table = recorder_table();
    return QTW_Init(1, table.data(), static_cast<int32_t>(table.size()));
}

// Each refused init is followed by an import that must be refused too. That can be shown only
// while no init has succeeded, because a refused init leaves the services of an earlier one
// usable.
TEST(ExportsBeforeInit, ImportIsRefusedUntilAnInitTakesTheServices) {
    reset_recorder();
    // The value the batch result service answers; the last check finds it in missing.result, which
    // shows that the import passes it on to the request.
    recorder().batch_result_value = 9;
    ONE_MISSING_FILE missing;
    const std::vector<host_entry> table = recorder_table();

    // Forgetting before any import has nothing to forget.
    QTW_Shutdown();
    QTW_Shutdown();
    EXPECT_EQ(QTW_Import(&missing.request), 1);

    // Three refusals with one wrong argument each: version 2, 11 entries where 12 are the least,
    // and no table.
    EXPECT_EQ(QTW_Init(2, table.data(), 19), 1);
    EXPECT_EQ(QTW_Import(&missing.request), 1);
    EXPECT_EQ(QTW_Init(1, table.data(), 11), 1);
    EXPECT_EQ(QTW_Import(&missing.request), 1);
    EXPECT_EQ(QTW_Init(1, nullptr, 19), 1);
    EXPECT_EQ(QTW_Import(&missing.request), 1);
    // None of the four refused imports may have reached a host service or written the result.
    EXPECT_TRUE(recorder().calls.empty());
    EXPECT_EQ(missing.result, -1);

    EXPECT_EQ(QTW_Init(1, table.data(), 19), 0);
    EXPECT_EQ(QTW_Import(&missing.request), 0);
    EXPECT_EQ(recorder().calls, (CALLS{"begin", "progress", "end", "result"}));
    EXPECT_EQ(missing.result, 9);
}

// A table with an empty slot is still installed with answer 0; the refusal comes at the import.
// Slots 2 and 3 count as well, although a batch with only a missing file never calls them. Slots
// are numbered from 1, hence the index slot - 1.
TEST(Exports, ImportWithAUsedServiceMissingIsRefused) {
    for (const int slot : {1, 2, 3, 7, 9}) {
        SCOPED_TRACE(slot);
        reset_recorder();
        std::vector<host_entry> table = recorder_table();
        table[slot - 1] = nullptr;
        ASSERT_EQ(QTW_Init(1, table.data(), 19), 0);
        ONE_MISSING_FILE missing;
        EXPECT_EQ(QTW_Import(&missing.request), 1);
        EXPECT_TRUE(recorder().calls.empty());
        EXPECT_EQ(missing.result, -1);
    }
}

TEST(Exports, ImportWithoutARequestIsRefused) {
    // With the services in place, the null request is the only ground left for a refusal.
    ASSERT_EQ(init_with_recorder(), 0);
    reset_recorder();
    EXPECT_EQ(QTW_Import(nullptr), 1);
    EXPECT_TRUE(recorder().calls.empty());
}

TEST(Exports, InitAnswersWhetherTheTableWasTaken) {
    const std::vector<host_entry> table = recorder_table();
    struct CASE {
        int32_t version;
        int32_t count;
        int32_t answer;
    };
    // Counts 11 and 12 sit on either side of the smallest table taken. The vector holds all 19
    // entries in each case, so only the stated count decides.
    const std::vector<CASE> cases = {{1, 19, 0}, {2, 19, 1}, {0, 19, 1}, {1, 11, 1},
                                     {1, 12, 0}, {1, -1, 1}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(::testing::Message() << "version " << c.version << ", count " << c.count);
        EXPECT_EQ(QTW_Init(c.version, table.data(), c.count), c.answer);
    }
}

TEST(Exports, RefusedInitKeepsTheServicesAnEarlierOneInstalled) {
    // Installs first because the state is process-wide and an earlier test may have left another
    // table or a refused init behind.
    ASSERT_EQ(init_with_recorder(), 0);
    const std::vector<host_entry> table = recorder_table();
    EXPECT_EQ(QTW_Init(2, table.data(), 19), 1);
    reset_recorder();
    ONE_MISSING_FILE missing;
    EXPECT_EQ(QTW_Import(&missing.request), 0);
    EXPECT_EQ(recorder().calls, (CALLS{"begin", "progress", "end", "result"}));
}

TEST(Exports, ShutdownForgetsTheCallbackAndNothingElse) {
    ASSERT_EQ(init_with_recorder(), 0);
    // Only its address matters: the recorded user pointer must be this one.
    int user = 0;

    // Twice in a row, then an import that names a callback: it is called.
    reset_recorder();
    QTW_Shutdown();
    QTW_Shutdown();
    ONE_MISSING_FILE with_callback(recorder_progress, &user);
    EXPECT_EQ(QTW_Import(&with_callback.request), 0);
    EXPECT_EQ(recorder().calls, (CALLS{"begin", "progress", "end", "result"}));
    ASSERT_EQ(recorder().progress.size(), 1u);
    // The single file is number 1, and its text is the mark for a missing file.
    EXPECT_EQ(recorder().progress[0].number, 1);
    EXPECT_EQ(recorder().progress[0].text, "xxx");
    EXPECT_EQ(recorder().progress[0].user, &user);

    // After it, an import that names none calls none; the services remain.
    reset_recorder();
    QTW_Shutdown();
    ONE_MISSING_FILE without_callback(nullptr);
    EXPECT_EQ(QTW_Import(&without_callback.request), 0);
    EXPECT_EQ(recorder().calls, (CALLS{"begin", "end", "result"}));
}

TEST(Exports, GetInfoFillsTheWholeDescriptor) {
    // The size passed in has no effect: 0, 32, -1 and 1000 all come back as 32 with the same
    // fields.
    for (const int32_t size : {0, 32, -1, 1000}) {
        SCOPED_TRACE(size);
        QTW_INFO info;
        // The fill makes a field that was left unwritten show up as a mismatch instead of passing
        // as zero.
        std::memset(&info, 0xCD, sizeof info);
        info.size = size;
        EXPECT_EQ(QTW_GetInfo(&info), 0);

        EXPECT_EQ(info.size, 32);
        EXPECT_EQ(info.version, 1);
        // EXPECT_STREQ compares the characters; the EXPECT_NE checks at the end compare addresses,
        // so equal texts must still be separate objects.
        EXPECT_STREQ(info.name, "Vesk");
        EXPECT_STREQ(info.short_name, "Vesk");
        EXPECT_STREQ(info.display_name, "Vesk");
        EXPECT_STREQ(info.filter, filter);
        EXPECT_EQ(std::strlen(info.filter), 97u);
        EXPECT_EQ(info.attributes, 0x60);

        // Three texts of their own, not one shared.
        EXPECT_NE(info.name, info.short_name);
        EXPECT_NE(info.name, info.display_name);
        EXPECT_NE(info.short_name, info.display_name);
    }
}

// EXPECT_EQ on these pointers compares addresses, so texts built anew for each call would fail
// even with equal characters.
TEST(Exports, GetInfoHandsOutTheSameTextsEveryTime) {
    QTW_INFO first{};
    QTW_INFO second{};
    ASSERT_EQ(QTW_GetInfo(&first), 0);
    ASSERT_EQ(QTW_GetInfo(&second), 0);
    EXPECT_EQ(first.name, second.name);
    EXPECT_EQ(first.short_name, second.short_name);
    EXPECT_EQ(first.filter, second.filter);
    EXPECT_EQ(first.display_name, second.display_name);
}

// A null record counts as success here, unlike the null request that QTW_Import refuses with 1.
TEST(Exports, GetInfoWithoutARecordAnswers0) { EXPECT_EQ(QTW_GetInfo(nullptr), 0); }

#if defined(_WIN32) && !defined(_WIN64)
// Built only for 32-bit Windows, where a pointer fills exactly four bytes: 0x00401234 gives 34 12
// 40 00.
std::array<uint8_t, 4> little_endian(const char* pointer) {
    const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

TEST(Exports, DescriptorBytesAsTheHostReadsThem) {
    QTW_INFO info;
    std::memset(&info, 0xCD, sizeof info);
    ASSERT_EQ(QTW_GetInfo(&info), 0);
    std::array<uint8_t, 32> bytes;
    static_assert(sizeof info == 32);
    std::memcpy(bytes.data(), &info, bytes.size());

    // The bytes not listed start as zero and are filled in by the two copies below.
    std::array<uint8_t, 32> expected = {
        0x20, 0x00, 0x00, 0x00,  // size
        0x01, 0x00, 0x00, 0x00,  // version
    };
    const char* const texts[] = {info.name, info.short_name, info.filter, info.display_name};
    for (int i = 0; i < 4; ++i) {
        const auto pointer = little_endian(texts[i]);
        // Pointers lie at offsets 8, 12, 16 and 20 in the order of texts; i = 2 puts the filter at
        // 16.
        std::copy(pointer.begin(), pointer.end(), expected.begin() + 8 + 4 * i);
    }
    // Bytes 24 to 31. The last seven must be zero although the record was filled with 0xCD, so the
    // call has to write them too.
    const std::array<uint8_t, 8> attributes = {0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::copy(attributes.begin(), attributes.end(), expected.begin() + 24);
    EXPECT_EQ(bytes, expected);
    // Rebuilds the filter pointer from bytes 16 to 19. The top byte is made unsigned before its
    // shift, so that an address of 0x80000000 or above does not become a negative int.
    EXPECT_STREQ(reinterpret_cast<const char*>(
                     static_cast<uintptr_t>(bytes[16] | bytes[17] << 8 | bytes[18] << 16 |
                                            static_cast<uint32_t>(bytes[19]) << 24)),
                 filter);
}
#endif

TEST(Exports, ProbeAnswers0WithoutReadingItsArguments) {
    EXPECT_EQ(QTW_Probe(nullptr, nullptr, 0, nullptr, nullptr), 0);
    // Addresses that cannot be read: touching one would crash.
    void* const nowhere = reinterpret_cast<void*>(uintptr_t{8});
    // Null arguments alone would also pass if the probe tested for null before reading; address 8
    // is not null, so such a test would not protect it.
    EXPECT_EQ(QTW_Probe(nowhere, nowhere, -1, nowhere, nowhere), 0);
}

}  // namespace
}  // namespace vesk
