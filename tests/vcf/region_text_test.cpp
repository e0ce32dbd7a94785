// The region as the user writes it, against what htslib is handed or why it is refused.
#include "vcf/detail/region_text.hpp"

#include <gtest/gtest.h>

namespace zelvora {
namespace {

struct RegionCase {
    const char* given;
    const char* handed;  // the region htslib reads; nullptr when refused
    const char* reason;  // a part of the refusal
};

TEST(RegionText, HandsHtslibWhatItReadsAndRefusesTheRest) {
    const RegionCase cases[] = {
        {"chr7", "chr7", ""},
        {"chr7:100-200", "chr7:100-200", ""},
        {"chr7:100,000-110,000", "chr7:100000-110000", ""},
        {"chr7:1,00-2,0,0", "chr7:100-200", ""},  // commas skipped wherever they stand among digits
        {"chr7:110,000-", "chr7:110000-", ""},
        {"chr7:5", "chr7:5", ""},
        {"chr7:1k-2k", "chr7:1k-2k", ""},          // htslib's own short forms
        {"chr7:100-200,chr8", "chr7:100-200,chr8", ""},  // a list of regions
        {"chr7:0-150", "chr7:0-150", ""},
        {"chr7:17592186044415", "chr7:17592186044415", ""},
        {"chr7:-5", nullptr, "is not of the form"},
        {"chr7:", nullptr, "is not of the form"},
        {"chr7:1:5", nullptr, "is not of the form"},
        {"chr7:1-2-3", nullptr, "is not of the form"},
        {"chr7:1e3", nullptr, "is not of the form"},
        {",", nullptr, "is not of the form"},
        {"chr7,", nullptr, "is not of the form"},
        {"chr7:1,chr8:x", nullptr, "is not of the form"},
        {"chr7:17592186044416", nullptr, "reaches past 17592186044415"},
        {"chr7:1-99999999999999999999", nullptr, "reaches past 17592186044415"},
        {"chr7:200-100", nullptr, "ends before it starts (200 is past 100)"},
        {"chr7:200,000-100,000", nullptr, "ends before it starts (200000 is past 100000)"},
    };
    for (const RegionCase& c : cases) {
        std::string handed;
        ImportFault fault;
        bool accepted = checkRegion(c.given, handed, fault);
        EXPECT_EQ(accepted, c.handed != nullptr) << c.given << ": " << fault.text;
        if (c.handed != nullptr) {
            EXPECT_EQ(handed, c.handed) << c.given;
        } else {
            EXPECT_EQ(fault.status, IMPORT_BAD_INPUT) << c.given;
            EXPECT_NE(fault.text.find(c.reason), std::string::npos) << c.given << ": " << fault.text;
            EXPECT_EQ(fault.text.rfind(std::string("the region \"") + c.given + "\"", 0), 0u) << fault.text;
        }
    }
}

} // namespace
} // namespace zelvora
