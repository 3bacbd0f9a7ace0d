/*
 * Runs a table of edited time extensions through the header fixture's parser, one parameterised
 * test per row. A row names a starting extension, with or without a date, an optional edit, and
 * the return value and log line it expects. The test edits a copy, parses it, then compares the
 * result, the logged lines, their level and the number of bits consumed. Adding a row to the table
 * is enough to add a test.
 */
#include <functional>

#include "bitstream/header_fixture.h"

namespace {

using svac3w::TimeExtension;
using test::HeaderTest;

struct TimeCase {
    // Becomes the suffix of the test's name, so GoogleTest needs it unique in the table and made
    // of letters, digits and underscores.
    const char *name;
    TimeExtension base;
    std::function<void(TimeExtension &)> edit;
    // Independent of the log line: type_3 expects SVAC3D_OK and a message together.
    u32 ret;
    const char *line;  // nullptr: silent
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TimeCase; otherwise failures print the row's raw bytes.
void PrintTo(const TimeCase &c, std::ostream *os) { *os << c.name; }

const TimeExtension kNoDate;
const TimeExtension kDate = TimeExtension::with_date();

const std::vector<TimeCase> &time_cases()
{
    static const std::vector<TimeCase> v = {
        {"no_extension", kNoDate, [](TimeExtension &t) { t.extension_type = 0x80; }, SVAC3D_OK, nullptr},
        {"type_3", kNoDate, [](TimeExtension &t) { t.extension_type = 3; }, SVAC3D_OK, "unsupport extension type 3.\n"},
        {"without_date", kNoDate, nullptr, SVAC3D_OK, nullptr},
        {"with_date", kDate, nullptr, SVAC3D_OK, nullptr},
        {"length_7_without_date", kNoDate, [](TimeExtension &t) { t.extension_length = 7; }, (u32)-1,
         "extension_length 7 error, should be 5 for ref_date_flag = 0.\n"},
        {"length_5_with_date", kDate, [](TimeExtension &t) { t.extension_length = 5; }, (u32)-1,
         "extension_length 5 error, should be 7 for ref_date_flag = 1.\n"},
        {"last_second_of_day", kNoDate,
         [](TimeExtension &t) {
             // The highest accepted time: one more in hour, minute or second fails in the rows
             // below.
             t.hour = 23;
             t.minute = 59;
             t.second = 59;
             t.second_fraction = 0x3FFF;
         },
         SVAC3D_OK, nullptr},
        {"hour_24", kNoDate, [](TimeExtension &t) { t.hour = 24; }, (u32)-1, "hour_bits 24 out of range.\n"},
        {"minute_60", kNoDate, [](TimeExtension &t) { t.minute = 60; }, (u32)-1, "minute_bits 60 out of range.\n"},
        {"second_60", kNoDate, [](TimeExtension &t) { t.second = 60; }, (u32)-1, "second_bits 60 out of range.\n"},
        {"month_0", kDate, [](TimeExtension &t) { t.month = 0; }, (u32)-1, "month_bits 0 out of range.\n"},
        {"month_13", kDate, [](TimeExtension &t) { t.month = 13; }, (u32)-1, "month_bits 13 out of range.\n"},
        {"day_0", kDate, [](TimeExtension &t) { t.day = 0; }, (u32)-1, "day_bits 0 out of range.\n"},
        {"day_31_of_february", kDate,
         [](TimeExtension &t) {
             // The day is not checked against the month, so 31 February passes.
             t.month = 2;
             t.day = 31;
         },
         SVAC3D_OK, nullptr},
        {"zone_minus_12", kNoDate, [](TimeExtension &t) { t.time_zone = 0xF4; }, SVAC3D_OK, nullptr},
        {"zone_12", kNoDate, [](TimeExtension &t) { t.time_zone = 0x0C; }, SVAC3D_OK, nullptr},
        {"zone_minus_13", kNoDate, [](TimeExtension &t) { t.time_zone = 0xF3; }, (u32)-1,
         "time_zone_bits -13 out of range.\n"},
        {"zone_13", kDate, [](TimeExtension &t) { t.time_zone = 13; }, (u32)-1, "time_zone_bits 13 out of range.\n"},
        // All fields are read first; the first failing check in order is reported.
        {"length_before_hour", kNoDate,
         [](TimeExtension &t) {
             // Length 6 is wrong with or without a date, and hour 31 is out of range too, yet one
             // message is expected.
             t.extension_length = 6;
             t.hour = 31;
         },
         (u32)-1, "extension_length 6 error, should be 5 for ref_date_flag = 0.\n"},
        {"second_before_month", kDate,
         [](TimeExtension &t) {
             t.second = 63;
             t.month = 15;
             // The zone counts as a signed byte: 0xF3 above is 243 - 256 = -13, and 0x80 here is
             // -128. It would fail alone, but the second is checked earlier.
             t.time_zone = 0x80;
         },
         (u32)-1, "second_bits 63 out of range.\n"},
        // Without a date, the date fields are not there to fail.
        {"no_date_fields_without_flag", kNoDate, [](TimeExtension &t) { t.month = 0; }, SVAC3D_OK, nullptr},
    };
    return v;
}

class TimeExtensionTest : public HeaderTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(TimeExtensionTest, ChecksEveryField)
{
    const TimeCase &c = GetParam();
    // A copy, because the rows are shared and constant.
    TimeExtension t = c.base;
    if (c.edit) c.edit(t);
    EXPECT_EQ(parse_ext(t), c.ret);
    // Whole vectors are compared, so an extra message fails as surely as a missing one.
    EXPECT_EQ(lines(), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    for (const test::LogLine &l : host.log) EXPECT_EQ(l.level, SVAC3D_LOG_ERROR);
    // Holds for rejected rows as well: an error must not leave the reader short of what was
    // written.
    EXPECT_EQ(bs.bits_read, written_bits);
}

INSTANTIATE_TEST_SUITE_P(Values, TimeExtensionTest, ::testing::ValuesIn(time_cases()),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

} // namespace
