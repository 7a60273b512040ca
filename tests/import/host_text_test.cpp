// Texts across the border with the host: NUL-terminated texts into fixed
// texts, the progress registration, and the texts the progress callback sees.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "import/host_text.h"
#include "support/host_recorder.h"

namespace vesk {
namespace {

using testing::recorder;
using testing::recorder_progress;
using testing::reset_recorder;

// A target of `length` characters inside a larger buffer whose bytes all
// start as `fill`, so that a write past the target shows.
struct TARGET {
    // In both initializers the name length means the parameter, not the member. The round brackets
    // matter for bytes: they ask for a count of equal characters, where braces would make a list
    // of two.
    explicit TARGET(std::size_t length) : length(length), bytes(length + guard, fill) {}

    char* data() { return bytes.data(); }
    // Takes exactly length characters, since the target is a fixed text without a NUL. Any
    // position left unwritten shows as '#'.
    std::string text() const { return std::string(bytes.data(), length); }
    // Looks only at the bytes behind the target. It notices a write into the 16 guard bytes,
    // provided the value written is not '#' itself.
    bool guard_intact() const {
        for (std::size_t i = length; i < bytes.size(); ++i)
            if (bytes[i] != fill) return false;
        return true;
    }

    static constexpr std::size_t guard = 16;
    static constexpr char fill = '#';
    std::size_t length;
    std::vector<char> bytes;
};

std::string blanks(std::size_t count) { return std::string(count, ' '); }

// The target is always filled to its length: the characters up to the NUL, then blanks. No NUL is
// stored, so a source of eight characters takes up all eight positions. A null source counts as an
// empty one.
TEST(CopyCString, FillsTheTargetAndCopiesUpToTheNul) {
    const std::string long_source = std::string(512, 'a') + std::string(88, 'b');
    struct CASE {
        const char* what;
        std::optional<std::string> source;  // none: a null pointer
        std::size_t length;
        std::string expected;
    };
    // The row with the NUL inside gives the length 5 to the string, because a plain literal would
    // end at the NUL before the copy ever saw it. The text behind the NUL, "cd", must not reach
    // the target.
    const std::vector<CASE> cases = {
        {"null source", std::nullopt, 8, blanks(8)},
        {"empty source", std::string(), 8, blanks(8)},
        {"short source", std::string("abc"), 8, "abc     "},
        {"exact fit", std::string("abcdefgh"), 8, "abcdefgh"},
        {"leading blanks kept", std::string("  ab"), 8, "  ab    "},
        {"trailing blanks copied", std::string("ab  "), 8, "ab      "},
        {"tab is no blank", std::string("a\tb"), 4, "a\tb "},
        {"stops at the NUL", std::string("ab\0cd", 5), 8, "ab      "},
        {"600 characters into 512", long_source, 512, std::string(512, 'a')},
        {"one character into 1", std::string("xyz"), 1, "x"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        TARGET target(c.length);
        copy_c_string(c.source ? c.source->c_str() : nullptr, target.data(), c.length);
        EXPECT_EQ(target.text(), c.expected);
        EXPECT_TRUE(target.guard_intact());
    }
}

// The target is larger than the limit, so it is the limit and not the target that ends the copy:
// 4096 characters are taken and the remaining 4200 - 4096 = 104 positions are blank.
TEST(CopyCString, ReadsAtMost4096Characters) {
    const std::string source(5000, 'v');
    TARGET target(4200);
    copy_c_string(source.c_str(), target.data(), target.length);
    EXPECT_EQ(target.text(), std::string(4096, 'v') + blanks(104));
    EXPECT_TRUE(target.guard_intact());
}

TEST(CopyCString, ReadsNoFurtherThanTheTargetHoldsWithoutANul) {
    // Eight characters and no NUL: a copy into eight positions must not look
    // for the NUL behind them. Under a memory checker a further read shows.
    const std::vector<char> source(8, 'n');
    TARGET target(8);
    copy_c_string(source.data(), target.data(), 8);
    EXPECT_EQ(target.text(), "nnnnnnnn");
}

// Index 1 is the first element of the array. An index below 1 or above the count, a null array and
// a null entry all give a blank target and not an error. The batch driver tests see the same for a
// missing list, whose entries are skipped as blank.
TEST(CopyCStringAt, CopiesTheEntryAtA1BasedIndex) {
    const char* const entries[] = {"first", nullptr, "third", "beyond count"};
    struct CASE {
        const char* what;
        const char* const* array;
        int32_t count;
        int32_t index;
        std::string expected;
    };
    // The array holds four entries, but only three are counted.
    const std::vector<CASE> cases = {
        {"first entry", entries, 3, 1, "first   "},
        {"null entry", entries, 3, 2, blanks(8)},
        {"last entry", entries, 3, 3, "third   "},
        {"index 0", entries, 3, 0, blanks(8)},
        {"negative index", entries, 3, -1, blanks(8)},
        {"index past the count", entries, 3, 4, blanks(8)},
        {"null array", nullptr, 3, 1, blanks(8)},
        {"negative count", entries, -1, 1, blanks(8)},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        TARGET target(8);
        copy_c_string_at(c.array, c.count, c.index, target.data(), 8);
        EXPECT_EQ(target.text(), c.expected);
        EXPECT_TRUE(target.guard_intact());
    }
}

// A second callback, needed only for an address other than that of recorder_progress. The test
// below compares it and never calls it.
int32_t QTW_CDECL other_progress(int32_t, const char*, void*) { return 0; }

// enabled is -1 while a callback is in use and 0 otherwise. Whether a callback will be called must
// be read from that flag and not from the pointer alone, since a registration with null clears the
// flag but leaves the old pointer.
TEST(ProgressRegistration, RegistersReplacesAndForgets) {
    int first_user = 0;
    int second_user = 0;
    PROGRESS progress;
    EXPECT_EQ(progress.callback, nullptr);
    EXPECT_EQ(progress.user, nullptr);
    EXPECT_EQ(progress.enabled, 0);

    register_progress(progress, recorder_progress, &first_user);
    EXPECT_EQ(progress.callback, recorder_progress);
    EXPECT_EQ(progress.user, &first_user);
    EXPECT_EQ(progress.enabled, -1);

    register_progress(progress, other_progress, &second_user);
    EXPECT_EQ(progress.callback, other_progress);
    EXPECT_EQ(progress.user, &second_user);
    EXPECT_EQ(progress.enabled, -1);

    // No callback: the earlier one stays stored but is not used.
    register_progress(progress, nullptr, &first_user);
    EXPECT_EQ(progress.callback, other_progress);
    // The user pointer given along with the null callback is ignored too, so the stored pair still
    // belongs together.
    EXPECT_EQ(progress.user, &second_user);
    EXPECT_EQ(progress.enabled, 0);

    register_progress(progress, recorder_progress, &first_user);
    // Unlike a registration with null, forgetting clears the stored pointers as well as the flag.
    forget_progress(progress);
    EXPECT_EQ(progress.callback, nullptr);
    EXPECT_EQ(progress.user, nullptr);
    EXPECT_EQ(progress.enabled, 0);
}

// A 128-character answer as the converter gives it.
std::string answer(const std::string& text) { return text + blanks(128 - text.size()); }

// The text goes through three steps: trailing blanks are dropped, a NUL is put behind what is
// left, and the rest of the buffer is filled with blanks. An answer of 128 characters with "OUT1"
// thus becomes four letters, a NUL and 507 blanks.
TEST(ReportProgress, HandsTheTrimmedTextWithANulToTheCallback) {
    struct CASE {
        const char* what;
        std::string text;
        std::string seen;              // by the callback, up to its NUL
        std::string progress_text;     // the first bytes of the 512
    };
    // The lengths behind the literals count the NUL and the blank after it; without them the
    // strings would end at the first NUL. In the row with a NUL inside, trimming stops at that NUL
    // because it is no blank. It stays, a second one follows it, and the callback sees only
    // "ABCD".
    const std::vector<CASE> cases = {
        {"output name", answer("OUT1"), "OUT1", std::string("OUT1\0 ", 6)},
        {"continued", answer("---"), "---", std::string("---\0 ", 5)},
        {"no output", answer("xxx"), "xxx", std::string("xxx\0 ", 5)},
        {"leading blanks kept", answer("  ab"), "  ab", std::string("  ab\0 ", 6)},
        {"all blanks", answer(""), "", std::string("\0 ", 2)},
        {"NUL inside", answer(std::string("ABCD\0", 5)), "ABCD",
         std::string("ABCD\0\0 ", 7)},
        {"tab kept", answer("a\t"), "a\t", std::string("a\t\0 ", 4)},
        {"no blank at all", std::string(128, 'z'), std::string(128, 'z'),
         std::string(128, 'z') + std::string("\0 ", 2)},
    };
    int user = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        reset_recorder();
        PROGRESS progress;
        // What an earlier report left must not show through.
        progress.text[c.progress_text.size()] = 'Q';
        register_progress(progress, recorder_progress, &user);
        EXPECT_TRUE(report_progress(progress, 7, c.text.data(), c.text.size()));

        // An ASSERT and not an EXPECT, because the lines below read element 0.
        ASSERT_EQ(recorder().progress.size(), 1u);
        EXPECT_EQ(recorder().progress[0].number, 7);
        EXPECT_EQ(recorder().progress[0].text, c.seen);
        EXPECT_EQ(recorder().progress[0].user, &user);

        const std::string expected =
            c.progress_text + blanks(progress_text_length - c.progress_text.size());
        // Compares the whole buffer by length, so the NUL and everything behind it are checked
        // too, which the callback's view of the text cannot show.
        EXPECT_EQ(std::string(progress.text, progress_text_length), expected);
    }
}

// The buffer holds 512 characters and one is set aside for the NUL, so at most 511 of the text are
// kept. A text of exactly 512 therefore loses its last character, and the NUL lands at index 511.
TEST(ReportProgress, KeepsRoomForTheNulInALongText) {
    struct CASE {
        std::size_t length;
        std::size_t kept;
    };
    for (const CASE c : {CASE{511, 511}, CASE{512, 511}, CASE{600, 511}}) {
        SCOPED_TRACE(c.length);
        reset_recorder();
        const std::string text(c.length, 'L');
        PROGRESS progress;
        register_progress(progress, recorder_progress, nullptr);
        EXPECT_TRUE(report_progress(progress, 1, text.data(), text.size()));
        ASSERT_EQ(recorder().progress.size(), 1u);
        EXPECT_EQ(recorder().progress[0].text, std::string(c.kept, 'L'));
        EXPECT_EQ(progress.text[c.kept], '\0');
        EXPECT_EQ(std::string(progress.text + c.kept + 1, progress_text_length - c.kept - 1),
                  blanks(progress_text_length - c.kept - 1));
    }
}

// report_progress returns true to go on. Only the answer 0 means that; negative values stop just
// as positive ones do, so a test for 1 or for greater than zero would be wrong.
TEST(ReportProgress, AnyCallbackAnswerButZeroStops) {
    struct CASE {
        int32_t callback_answer;
        bool go_on;
    };
    const std::vector<CASE> cases = {{0, true}, {1, false}, {-1, false}, {2, false},
                                     {INT32_MIN, false}};
    const std::string text = answer("OUT1");
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.callback_answer);
        reset_recorder();
        // Makes the recording callback give stop_answer at its first call, the only one in each
        // case.
        recorder().stop_progress_at = 1;
        recorder().stop_answer = c.callback_answer;
        PROGRESS progress;
        register_progress(progress, recorder_progress, nullptr);
        EXPECT_EQ(report_progress(progress, 1, text.data(), text.size()), c.go_on);
        EXPECT_EQ(recorder().count("progress"), 1);
    }
}

// Having nobody to report to is no reason to stop, so the answer is true in all four cases. The
// recorder is reset only once at the top, so the check at the end covers the four of them
// together.
TEST(ReportProgress, WithoutARegisteredCallbackCallsNothingAndGoesOn) {
    const std::string text = answer("OUT1");
    reset_recorder();

    PROGRESS never_registered;
    EXPECT_TRUE(report_progress(never_registered, 1, text.data(), text.size()));

    // Registered once, then an import without a callback: the stored one
    // must not be called.
    PROGRESS replaced;
    register_progress(replaced, recorder_progress, nullptr);
    register_progress(replaced, nullptr, nullptr);
    EXPECT_TRUE(report_progress(replaced, 1, text.data(), text.size()));

    PROGRESS forgotten;
    register_progress(forgotten, recorder_progress, nullptr);
    // Here the pointer is gone as well as the flag, whereas in the case before the old pointer is
    // still stored and only the flag holds the call back.
    forget_progress(forgotten);
    EXPECT_TRUE(report_progress(forgotten, 1, text.data(), text.size()));

    // Enabled without a callback: nothing to call.
    PROGRESS no_callback;
    // The flag is set by hand because register_progress does not produce this state.
    // report_progress has to check the pointer as well as the flag, or it would call through null.
    no_callback.enabled = -1;
    EXPECT_TRUE(report_progress(no_callback, 1, text.data(), text.size()));

    EXPECT_TRUE(recorder().calls.empty());
}

}  // namespace
}  // namespace vesk
