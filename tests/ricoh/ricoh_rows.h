// The Ricoh driver classes and the emulated drive model each runs on.
#pragma once

#include <vector>

#include "device/drivers/ricoh.h"
#include "device/drivers/yamaha.h"
#include "tests/philips/philips_fixture.h"

namespace ricoh_test {

inline const std::vector<philips_test::Row>& RicohRows()
{
    using philips_test::Make;
    static const std::vector<philips_test::Row> rows = {
        {"RO1420", &Make<Dev_RO1420>, "ro-1420c", true, true},
        {"MP6200S", &Make<Dev_MP6200S>, "mp6200s", true, true},
        {"MP6200A", &Make<Dev_MP6200A>, "mp6200a", true, true},
    };
    return rows;
}

} // namespace ricoh_test
