// The JVC and TEAC driver classes and the emulated drive model each runs on.
#pragma once

#include <vector>

#include "device/drivers/jvc.h"
#include "tests/philips/philips_fixture.h"

namespace jvc_test {

inline const std::vector<philips_test::Row>& JvcRows()
{
    using philips_test::Make;
    static const std::vector<philips_test::Row> rows = {
        {"JVC2010", &Make<Dev_JVC2010>, "xr-w2010", true, true},
        {"JVC2020", &Make<Dev_JVC2020>, "r2626", true, true},
        {"JVC2042", &Make<Dev_JVC2042>, "xr-w2042", true, true},
        {"TEAC", &Make<Dev_TEAC>, "cd-r50s", true, true},
        {"TEAC55S", &Make<Dev_TEAC55S>, "cd-r55s", true, true},
        {"TEAC56S", &Make<Dev_TEAC56S>, "cd-r56s", true, true},
    };
    return rows;
}

} // namespace jvc_test
