/*
 * Tests allocation of length-prefixed strings: null and empty strings, embedded zeros, byte
 * lengths, reallocation, and the ComBstr holder's copy, move, copyTo, detach and put. Where
 * liveBstrCount is compared before and after, it checks that every string allocated in between was
 * freed.
 */
#include "platform/com/base/bstr.h"
#include "platform/com/obj/holders.h"

#include <gtest/gtest.h>

using namespace plat::com;

namespace {

TEST(ComBstr, NullAndEmptyDiffer) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    BSTR empty = SysAllocString(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    EXPECT_EQ(empty[0], 0);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(empty);
    SysFreeString(nullptr); // harmless
}

TEST(ComBstr, LengthPrefixAllowsEmbeddedZeros) {
    const char16_t text[] = {u'a', 0, u'b'};
    BSTR s = SysAllocStringLen(text, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    // Three characters at two bytes each make 6 bytes.
    EXPECT_EQ(SysStringByteLen(s), 6u);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[2], u'b');
    EXPECT_EQ(s[3], 0); // terminator after the counted characters
    SysFreeString(s);

    // A null source with a length gives that many zero characters plus a terminator, hence the
    // loop runs to index 4.
    BSTR zeros = SysAllocStringLen(nullptr, 4);
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(SysStringLen(zeros), 4u);
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(zeros[i], 0);
    SysFreeString(zeros);

    // An odd byte count of 3 holds one whole character, since 3 / 2 = 1.
    BSTR odd = SysAllocStringByteLen("abc", 3);
    EXPECT_EQ(SysStringByteLen(odd), 3u);
    EXPECT_EQ(SysStringLen(odd), 1u);
    SysFreeString(odd);
}

TEST(ComBstr, ReallocReplacesAndFreesOld) {
    long long before = liveBstrCount();
    BSTR s = SysAllocString(u"first");
    EXPECT_TRUE(SysReAllocString(&s, u"second text"));
    EXPECT_EQ(bstrView(s), u"second text");
    // Reallocating from the string's own contents must copy before freeing the old buffer.
    EXPECT_TRUE(SysReAllocString(&s, s)); // from itself
    EXPECT_EQ(bstrView(s), u"second text");
    // The length limits the copy to the first 2 characters.
    EXPECT_TRUE(SysReAllocStringLen(&s, u"xyz", 2));
    EXPECT_EQ(bstrView(s), u"xy");
    SysFreeString(s);
    EXPECT_EQ(liveBstrCount(), before);
}

TEST(ComBstr, HolderOwnsCopiesAndDetaches) {
    long long before = liveBstrCount();
    {
        ComBstr a(u"hello");
        ComBstr b = a;
        // Copying allocates a separate string rather than sharing the pointer.
        EXPECT_NE(a.get(), b.get());
        EXPECT_EQ(b.view(), u"hello");
        ComBstr c = std::move(a);
        EXPECT_TRUE(a.isNull());
        BSTR out = nullptr;
        EXPECT_EQ(c.copyTo(&out), S_OK);
        EXPECT_EQ(bstrView(out), u"hello");
        SysFreeString(out);
        BSTR raw = c.detach();
        EXPECT_TRUE(c.isNull());
        SysFreeString(raw);
        *b.put() = SysAllocString(u"again");
        EXPECT_EQ(b.view(), u"again");
    }
    EXPECT_EQ(liveBstrCount(), before);
}

} // namespace
