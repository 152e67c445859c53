/*
 * Checks that plat::demangledName turns the type_info of nested and template types into qualified
 * source names, with a space between closing template brackets.
 */
#include <gtest/gtest.h>

#include "platform/rtti/type_name.h"

namespace vexrtti {
struct Outer {
    struct Inner {};
};
template <class T>
struct Box {};
} // namespace vexrtti

TEST(TypeName, DemanglesNestedAndTemplateNames) {
    EXPECT_EQ(plat::demangledName(typeid(vexrtti::Outer::Inner)), "vexrtti::Outer::Inner");
    EXPECT_EQ(plat::demangledName(typeid(vexrtti::Box<unsigned char>)), "vexrtti::Box<unsigned char>");
    EXPECT_EQ(plat::demangledName(typeid(vexrtti::Box<vexrtti::Box<char16_t>>)),
              "vexrtti::Box<vexrtti::Box<char16_t> >");
}
