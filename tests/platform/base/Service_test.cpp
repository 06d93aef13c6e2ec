#include <gtest/gtest.h>

#include "platform/base/Service.h"

namespace {

// A service of its own, so the test never disturbs the program's real ones.
struct Greeter {
    explicit Greeter(int id) : m_nId(id) {}
    int m_nId;
};

} // namespace

template <> Greeter& plat::Service<Greeter>::Default() {
    static Greeter standard(0);
    return standard;
}

namespace {

int Current() {
    return plat::Service<Greeter>::Get().m_nId;
}

TEST(Service, ScopedOverridesNestAndRestoreTheirPredecessor) {
    EXPECT_EQ(Current(), 0);
    Greeter outer(1), inner(2);
    {
        plat::ScopedService<Greeter> useOuter(outer);
        EXPECT_EQ(Current(), 1);
        {
            plat::ScopedService<Greeter> useInner(inner);
            EXPECT_EQ(Current(), 2);
        }
        // The outer test's instance again, not the default.
        EXPECT_EQ(Current(), 1);
    }
    EXPECT_EQ(Current(), 0);
}

TEST(Service, InstallReturnsThePreviousOverrideAndNullMeansTheDefault) {
    Greeter a(1);
    EXPECT_EQ(plat::Service<Greeter>::Install(&a), nullptr);
    EXPECT_EQ(Current(), 1);
    EXPECT_EQ(plat::Service<Greeter>::Install(nullptr), &a);
    EXPECT_EQ(Current(), 0);
    EXPECT_EQ(&plat::Service<Greeter>::Get(), &plat::Service<Greeter>::Default());
}

} // namespace
