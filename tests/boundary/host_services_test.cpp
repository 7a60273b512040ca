// The host service table: which tables install takes, which slots it fills,
// and how the batch driver's services come out of the slots.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "boundary/host_services.h"

namespace vesk {
namespace {

// Distinct entries, one per slot of two host tables, told apart by address;
// each body differs so that no two can be folded into one function.
template <int K>
int32_t QTW_CDECL entry() {
    return K;
}

template <int Base, std::size_t... K>
std::vector<host_entry> make_table(std::index_sequence<K...>) {
    return {reinterpret_cast<host_entry>(&entry<Base + static_cast<int>(K) + 1>)...};
}

// 19 entries of the first or second kind: entry k of table_a answers k,
// entry k of table_b answers 100 + k.
const std::vector<host_entry>& table_a() {
    static const auto table = make_table<0>(std::make_index_sequence<host_slots>{});
    return table;
}
const std::vector<host_entry>& table_b() {
    static const auto table = make_table<100>(std::make_index_sequence<host_slots>{});
    return table;
}

constexpr std::array<int, 5> used_slots = {1, 2, 3, 7, 9};

void expect_no_slot(const QTW_HOST& host) {
    for (int k = 1; k <= host_slots; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(host.slots[k - 1], nullptr);
    }
}

// An install that must be refused: its version, whether it hands a table,
// and its entry count.
struct REFUSAL {
    const char* what;
    int32_t version;
    bool with_table;
    int32_t count;
};

TEST(HostServicesInstall, RefusesWrongVersionTooFewEntriesAndNoTable) {
    const std::vector<REFUSAL> cases = {
        {"version 0", 0, true, 19},
        {"version 2", 2, true, 19},
        {"version -1", -1, true, 19},
        {"11 entries", 1, true, 11},
        {"no entries", 1, true, 0},
        {"negative count", 1, true, -5},
        {"smallest negative count", 1, true, INT32_MIN},
        {"null table of 12", 1, false, 12},
        {"null table of 19", 1, false, 19},
    };
    for (const REFUSAL& c : cases) {
        SCOPED_TRACE(c.what);
        QTW_HOST host{};
        host.installed = -1;  // a refusal must clear it
        install(host, c.with_table ? table_a().data() : nullptr, c.count, c.version);
        EXPECT_EQ(host.installed, 0);
        expect_no_slot(host);
        EXPECT_FALSE(can_import(host));
    }
}

TEST(HostServicesInstall, TakesTheFirstCountEntriesFrom12To19) {
    for (int32_t count = 12; count <= 19; ++count) {
        SCOPED_TRACE(count);
        // A table of exactly `count` entries: nothing past them may be read.
        const std::vector<host_entry> table(table_a().begin(), table_a().begin() + count);
        QTW_HOST host{};
        install(host, table.data(), count, 1);
        EXPECT_EQ(host.installed, -1);
        for (int k = 1; k <= host_slots; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(host.slots[k - 1], k <= count ? table[k - 1] : nullptr);
        }
        EXPECT_TRUE(can_import(host));
    }
}

TEST(HostServicesInstall, TakesOnly19OfALongerTable) {
    for (const int32_t count : {20, 100, INT32_MAX}) {
        SCOPED_TRACE(count);
        QTW_HOST host{};
        install(host, table_a().data(), count, 1);
        EXPECT_EQ(host.installed, -1);
        for (int k = 1; k <= host_slots; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(host.slots[k - 1], table_a()[k - 1]);
        }
    }
}

TEST(HostServicesInstall, SlotsAboveTheCountKeepTheirEarlierValues) {
    QTW_HOST host{};
    install(host, table_a().data(), 19, 1);
    install(host, table_b().data(), 12, 1);
    EXPECT_EQ(host.installed, -1);
    for (int k = 1; k <= host_slots; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(host.slots[k - 1], k <= 12 ? table_b()[k - 1] : table_a()[k - 1]);
    }
}

TEST(HostServicesInstall, RefusalAfterAGoodInstallClearsOnlyTheFlag) {
    const std::vector<REFUSAL> cases = {
        {"version 2", 2, true, 19},
        {"11 entries", 1, true, 11},
        {"null table", 1, false, 19},
    };
    for (const REFUSAL& c : cases) {
        SCOPED_TRACE(c.what);
        QTW_HOST host{};
        install(host, table_a().data(), 19, 1);
        ASSERT_EQ(host.installed, -1);
        install(host, c.with_table ? table_b().data() : nullptr, c.count, c.version);
        EXPECT_EQ(host.installed, 0);
        for (int k = 1; k <= host_slots; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(host.slots[k - 1], table_a()[k - 1]);
        }
        // The services an earlier install took are still there to call.
        EXPECT_TRUE(can_import(host));
    }
}

TEST(HostServicesCanImport, NeedsEachOfTheFiveUsedSlots) {
    const QTW_HOST fresh{};
    EXPECT_FALSE(can_import(fresh));

    for (const int missing : used_slots) {
        SCOPED_TRACE(missing);
        std::vector<host_entry> table = table_a();
        table[missing - 1] = nullptr;
        QTW_HOST host{};
        install(host, table.data(), host_slots, 1);
        EXPECT_EQ(host.installed, -1);
        EXPECT_FALSE(can_import(host));
    }
}

TEST(HostServicesCanImport, IgnoresTheUnusedSlots) {
    std::vector<host_entry> table(host_slots, nullptr);
    for (const int k : used_slots) table[k - 1] = table_a()[k - 1];
    QTW_HOST host{};
    install(host, table.data(), host_slots, 1);
    EXPECT_TRUE(can_import(host));
}

TEST(HostServicesBatchServices, MapsSlots1To3And7And9) {
    QTW_HOST host{};
    install(host, table_a().data(), host_slots, 1);
    const BATCH_SERVICES services = batch_services(host);

    EXPECT_EQ(reinterpret_cast<host_entry>(services.begin_batch), table_a()[0]);
    EXPECT_EQ(reinterpret_cast<host_entry>(services.output.create_output), table_a()[1]);
    EXPECT_EQ(reinterpret_cast<host_entry>(services.output.write_data), table_a()[2]);
    EXPECT_EQ(reinterpret_cast<host_entry>(services.end_batch), table_a()[6]);
    EXPECT_EQ(reinterpret_cast<host_entry>(services.batch_result), table_a()[8]);

    // The services without arguments, called as the driver calls them.
    EXPECT_EQ(services.begin_batch(), 1);
    EXPECT_EQ(services.end_batch(), 7);
    EXPECT_EQ(services.batch_result(), 9);
}

}  // namespace
}  // namespace vesk
