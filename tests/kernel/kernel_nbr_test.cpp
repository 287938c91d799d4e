#include "lib/kernel/kernel_nbr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/core/if_types.h"
#include "tests/support/capture.h"

namespace {

TEST(KernelNbr, DisplayLine) {
    interface ifp {};
    std::snprintf(ifp.name, sizeof ifp.name, "%s", "eth0");
    struct Case {
        uint16_t state;
        const char *line;
    };
    const std::vector<Case> cases = {
        {0x80, "2001:db8::7                              0200.001a.2b3c   eth0       static   \n"},
        {0x02, "2001:db8::7                              0200.001a.2b3c   eth0       dynamic  \n"},
        {0x20, ""},
    };
    for (const Case &c : cases) {
        pal_nbr_entry e{};
        inet_pton(AF_INET6, "2001:db8::7", &e.addr);
        e.mac[0] = 0x0200;
        e.mac[1] = 0x001a;
        e.mac[2] = 0x2b3c;
        e.ifp = &ifp;
        e.state = c.state;
        std::string out;
        pal_nbr_output o{capture, &out};
        int rc = pal_raq_nbr_entry(&e, &o);
        EXPECT_EQ(out, c.line) << c.state;
        EXPECT_EQ(rc, static_cast<int>(out.size()));
    }
}

}  // namespace
