// The availability picture: its rows (stretches by kind, breaks per
// station or per channel), and on Linux the drawn picture read back pixel
// by pixel: its size, and a gap open and marked in the right row and place.
#include <gtest/gtest.h>

#include <filesystem>
#include <cmath>
#include <cstring>
#include <fstream>

#include "availability_rows.h"
#include "scan/scan_fixture.h"

#if !defined(_WIN32)
#include <cairo.h>

#include "availability_picture.h"
#include "support/png_pixels.h"
#endif

namespace vesk::scan {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using vesk::testing::TEMP_FOLDER;

TEST(AvailabilityRows, StretchesByKindAndBreaksPerChannel) {
    TEMP_FOLDER folder;
    write_alpha(folder.path().string());
    const ARCHIVE_SCAN scan = scan_archive({folder.path().string()}, STATION_FROM::file_name, 2);

    const AVAILABILITY stations = availability_rows(scan, false);
    ASSERT_EQ(stations.rows.size(), 1u);
    const AVAILABILITY_ROW& alpha = stations.rows[0];
    EXPECT_EQ(alpha.untimed_files, 1);
    EXPECT_EQ(alpha.breaks.size(), 6u);
    EXPECT_EQ(stations.start_us, t0_us);
    EXPECT_EQ(stations.end_us, t0_us + 43 * minute_us);
    std::vector<STRETCH> odd;
    for (const STRETCH& stretch : alpha.stretches)
        if (stretch.kind != STRETCH_KIND::data) odd.push_back(stretch);
    ASSERT_EQ(odd.size(), 3u);
    EXPECT_EQ(odd[0].kind, STRETCH_KIND::questionable);  // counted back in ALPHA.001
    EXPECT_EQ(odd[0].end_us, t0_us + 2 * minute_us);
    EXPECT_EQ(odd[1].kind, STRETCH_KIND::damaged);  // the minute after ALPHA.005's last whole block
    EXPECT_EQ(odd[1].start_us, t0_us + 28 * minute_us + 80000);
    EXPECT_EQ(odd[1].end_us, t0_us + 29 * minute_us + 80000);
    EXPECT_EQ(odd[2].kind, STRETCH_KIND::questionable);  // following in ALPHA.007
    EXPECT_EQ(odd[2].start_us, t0_us + 41 * minute_us);

    // Channels 2 and 3 begin with ALPHA.005: before it they are absent, not
    // gaps; after it, the gap to ALPHA.007 is theirs too.
    const AVAILABILITY channels = availability_rows(scan, true);
    ASSERT_EQ(channels.rows.size(), 3u);
    EXPECT_EQ(channels.rows[0].breaks.size(), 6u);
    for (int c : {1, 2}) {
        const AVAILABILITY_ROW& row = channels.rows[c];
        EXPECT_EQ(row.channel, c + 1);
        ASSERT_EQ(row.breaks.size(), 1u);
        EXPECT_EQ(row.breaks[0].kind, streams::STEP::gap);
        EXPECT_EQ(row.breaks[0].start_us, t0_us + 28 * minute_us + 80000);
        EXPECT_EQ(row.stretches.front().start_us, t0_us + 26 * minute_us + 80000);
    }
}

#if !defined(_WIN32)

using test::near;
using test::rgb;
using PIXELS = test::PNG_PIXELS;

// Station S1 records for two hours; S2 for the first hour and the last
// half hour, with a gap between; S3 has only a file without time.
struct GAP_ARCHIVE {
    TEMP_FOLDER folder;
    ARCHIVE_SCAN scan;
    GAP_ARCHIVE() {
        const std::string root = folder.path().string();
        write_recording(root, "S1.001", minutes_from(t0_ns, 120));
        write_recording(root, "S2.001", minutes_from(t0_ns, 60));
        write_recording(root, "S2.002", minutes_from(t0_ns + 90 * minute_ns, 30));
        write_recording(root, "S3.001", {block_at(0), block_at(0)});
        scan = scan_archive({root}, STATION_FROM::file_name, 2);
    }
};

TEST(AvailabilityPicture, AGapIsOpenAndMarkedInItsRowAtItsTime) {
    GAP_ARCHIVE archive;
    AVAILABILITY_PICTURE picture;
    std::string error;
    ASSERT_TRUE(draw_availability(availability_rows(archive.scan, false), plot::PICTURE_FORMAT::png, 900, picture,
                                  error))
        << error;
    PIXELS pixels(picture.bytes);
    ASSERT_TRUE(pixels.ok());
    EXPECT_EQ(pixels.width(), 900);
    EXPECT_EQ(pixels.height(), picture.height);
    ASSERT_EQ(picture.bar_top.size(), 3u);

    // The axis spans the archive's data, inside the picture.
    EXPECT_EQ(picture.axis.start_us, t0_us);
    EXPECT_EQ(picture.axis.end_us, t0_us + 120 * minute_us);
    EXPECT_GT(picture.axis.left, 0);
    EXPECT_LT(picture.axis.right, 900);

    // Each row is where its station's label is.
    for (std::size_t r = 0; r < 3; ++r) {
        const std::string label = "S" + std::to_string(r + 1);
        const double middle = picture.bar_top[r] + picture.bar_height / 2;
        const auto drawn = std::find_if(picture.texts.begin(), picture.texts.end(),
                                        [&](const plot::DRAWN_TEXT& t) { return t.text == label; });
        ASSERT_NE(drawn, picture.texts.end()) << label;
        EXPECT_LE(drawn->y, middle);
        EXPECT_GE(drawn->y + drawn->height, middle);
    }

    const auto column = [&](int64_t minutes) { return picture.axis.x(t0_us + minutes * minute_us); };
    const auto bar_middle = [&](int r) { return picture.bar_top[r] + picture.bar_height / 2; };
    const auto mark_line = [&](int r) { return picture.bar_top[r] + picture.bar_height + 3; };
    const uint32_t data = rgb(availability_color::data), red = rgb(availability_color::gap);

    // S2: data before and after, open in the gap with the red mark under it
    // from its start to its end.
    EXPECT_TRUE(near(pixels.at(column(30), bar_middle(1)), data));
    EXPECT_TRUE(near(pixels.at(column(105), bar_middle(1)), data));
    for (int64_t minute : {62, 75, 88}) {
        SCOPED_TRACE(minute);
        const uint32_t open = pixels.at(column(minute), bar_middle(1));
        EXPECT_FALSE(near(open, data));
        EXPECT_FALSE(near(open, red));
        EXPECT_TRUE(near(pixels.at(column(minute), mark_line(1)), red));
    }
    EXPECT_FALSE(near(pixels.at(column(55), mark_line(1)), red));
    EXPECT_FALSE(near(pixels.at(column(95), mark_line(1)), red));

    // S1 above it has data there and no mark; S3 has no bar at all.
    EXPECT_TRUE(near(pixels.at(column(75), bar_middle(0)), data));
    EXPECT_FALSE(near(pixels.at(column(75), mark_line(0)), red));
    for (int64_t minute : {10, 75, 110}) EXPECT_FALSE(near(pixels.at(column(minute), bar_middle(2)), data));
    EXPECT_TRUE(std::any_of(picture.texts.begin(), picture.texts.end(),
                            [](const plot::DRAWN_TEXT& t) { return t.text == "+1 untimed"; }));
    EXPECT_EQ(picture.texts.front().text, "Availability of 3 stations: 2025-12-22 00:00:00 - 02:00:00 UTC");
}

TEST(AvailabilityPicture, QuestionableAndDamagedStretchesInTheirColoursAndAShortGapStillMarked) {
    TEMP_FOLDER folder;
    write_alpha(folder.path().string());
    const ARCHIVE_SCAN scan = scan_archive({folder.path().string()}, STATION_FROM::file_name, 2);
    AVAILABILITY_PICTURE picture;
    std::string error;
    ASSERT_TRUE(draw_availability(availability_rows(scan, false), plot::PICTURE_FORMAT::png, 1300, picture, error));
    PIXELS pixels(picture.bytes);
    ASSERT_TRUE(pixels.ok());
    const auto at = [&](int64_t us, double y) { return pixels.at(picture.axis.x(t0_us + us), y); };
    const double middle = picture.bar_top[0] + picture.bar_height / 2;
    const double mark = picture.bar_top[0] + picture.bar_height + 3;
    EXPECT_TRUE(near(at(minute_us, middle), rgb(availability_color::questionable)));
    EXPECT_TRUE(near(at(28 * minute_us + 30000000, middle), rgb(availability_color::damaged)));
    EXPECT_TRUE(near(at(41 * minute_us + 30000000, middle), rgb(availability_color::questionable)));
    // 60 ms of 43 minutes is far less than a pixel: the mark is drawn wide.
    EXPECT_TRUE(near(at(17 * minute_us + 30050000, mark), rgb(availability_color::gap)));
    EXPECT_TRUE(near(at(17 * minute_us + 30050000, middle), rgb(availability_color::data)));
}

TEST(AvailabilityPicture, MoreRowsMakeATallerPictureOfTheWidthAsked) {
    GAP_ARCHIVE archive;
    AVAILABILITY_PICTURE stations, channels;
    std::string error;
    // Three channels a station with --channels: three rows for S1 and S2 each.
    const ARCHIVE_SCAN& scan = archive.scan;
    ASSERT_TRUE(draw_availability(availability_rows(scan, false), plot::PICTURE_FORMAT::png, 700, stations, error));
    ASSERT_TRUE(draw_availability(availability_rows(scan, true), plot::PICTURE_FORMAT::png, 700, channels, error));
    EXPECT_EQ(stations.bar_top.size(), 3u);
    EXPECT_EQ(channels.bar_top.size(), 3u);  // one channel each: one row each
    EXPECT_EQ(channels.height, stations.height);

    TEMP_FOLDER wider;
    write_recording(wider.path().string(), "M.001", minutes_from(t0_ns, 10, 600, 0x0F));
    const ARCHIVE_SCAN four = scan_archive({wider.path().string()}, STATION_FROM::file_name, 1);
    AVAILABILITY_PICTURE one_row, four_rows;
    ASSERT_TRUE(draw_availability(availability_rows(four, false), plot::PICTURE_FORMAT::png, 700, one_row, error));
    ASSERT_TRUE(draw_availability(availability_rows(four, true), plot::PICTURE_FORMAT::png, 700, four_rows, error));
    EXPECT_EQ(four_rows.bar_top.size(), 4u);
    EXPECT_GT(four_rows.height, one_row.height);
    EXPECT_EQ(four_rows.height - one_row.height,
              static_cast<int>(std::lround(3 * (four_rows.bar_top[1] - four_rows.bar_top[0]))));
    PIXELS pixels(four_rows.bytes);
    EXPECT_EQ(pixels.width(), 700);
    EXPECT_EQ(pixels.height(), four_rows.height);
}

TEST(AvailabilityPicture, SvgAndPdfFromTheSameDrawingAndTheFileRules) {
    GAP_ARCHIVE archive;
    TEMP_FOLDER out;
    const std::string svg = (out.path() / "a.svg").string();
    const std::string pdf = (out.path() / "a.PDF").string();
    std::string error;
    ASSERT_TRUE(write_availability_picture(archive.scan, {svg, false, 800, false}, error)) << error;
    ASSERT_TRUE(write_availability_picture(archive.scan, {pdf, true, 800, false}, error)) << error;
    const auto head = [](const std::string& path, std::size_t n) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes(n, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(n));
        return bytes;
    };
    EXPECT_EQ(head(svg, 5), "<?xml");
    EXPECT_EQ(head(pdf, 5), "%PDF-");

    // An existing picture is kept unless forced; nothing else is left.
    const auto size = fs::file_size(svg);
    EXPECT_FALSE(write_availability_picture(archive.scan, {svg, false, 1600, false}, error));
    EXPECT_EQ(error, "exists (use --force to overwrite)");
    EXPECT_EQ(fs::file_size(svg), size);
    EXPECT_TRUE(write_availability_picture(archive.scan, {svg, false, 1600, true}, error)) << error;
    EXPECT_NE(fs::file_size(svg), size);
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 2);
    EXPECT_FALSE(write_availability_picture(archive.scan, {(out.path() / "a.gif").string(), false, 800, false}, error));
}

#endif

}  // namespace
}  // namespace vesk::scan
