// The multipart reader takes outside input: a table of shapes, and random damage that must
// never make it read outside the body.
#include "tools/standin/Multipart.h"

#include <gtest/gtest.h>

#include <random>

namespace quorvane::standin
{
namespace
{
const std::string juceStyle = "--b0\r\nContent-Disposition: form-data; name=\"targetLufs\"\r\n\r\n-14\r\n--b0"
                              "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"My \\\"mix\\\".wav\"\r\n"
                              "Content-Type: audio/wav\r\nContent-Transfer-Encoding: binary\r\n\r\nRIFF\r\n--\r\nDATA\r\n--b0--\r\n";

TEST (MultipartBoundary, isReadFromTheContentType)
{
    EXPECT_EQ (multipartBoundary ("multipart/form-data; boundary=abc"), "abc");
    EXPECT_EQ (multipartBoundary ("Multipart/Form-Data; charset=utf-8; boundary=\"a b;c\""), "a b;c");
    EXPECT_FALSE (multipartBoundary ("multipart/mixed; boundary=abc"));
    EXPECT_FALSE (multipartBoundary ("multipart/form-data"));
    EXPECT_FALSE (multipartBoundary ("multipart/form-data; boundary="));
    EXPECT_FALSE (multipartBoundary ("multipart/form-data; boundary=" + std::string (71, 'x')));
    EXPECT_FALSE (multipartBoundary ("multipart/form-data; boundary=\"unterminated"));
}

// A file part's end is searched 4 MiB at a time: wherever its delimiter falls, across a window's
// edge too, the part ends there, and the search says how far it has passed.
TEST (Multipart, findsAPartsEndAcrossTheSearchsWindows)
{
    constexpr size_t window = 4 << 20;
    const std::string head = "--b0\r\nContent-Disposition: form-data; name=\"file\"; filename=\"mix.wav\"\r\n\r\n";
    for (const size_t end : { window - 8, window - 3, window, window + 1 })
    {
        SCOPED_TRACE (end);
        const auto body = head + std::string (end - head.size(), 'x') + "\r\n--b0--\r\n";
        std::vector<size_t> passed;
        const auto parts = parseMultipart (body, "b0", {}, [&passed] (size_t at) { passed.push_back (at); });
        ASSERT_TRUE (parts);
        ASSERT_EQ (parts->size(), 1u);
        EXPECT_EQ ((*parts)[0].offset, head.size());
        EXPECT_EQ ((*parts)[0].size, end - head.size());
        for (const auto at : passed)
            EXPECT_LE (at, end);
    }
}

TEST (Multipart, readsFieldsAndFilesInOrder)
{
    const auto parts = parseMultipart (juceStyle, "b0");
    ASSERT_TRUE (parts);
    ASSERT_EQ (parts->size(), 2u);
    EXPECT_EQ ((*parts)[0].name, "targetLufs");
    EXPECT_FALSE ((*parts)[0].isFile);
    EXPECT_EQ ((*parts)[0].value, "-14");

    const auto& file = (*parts)[1];
    EXPECT_TRUE (file.isFile);
    EXPECT_EQ (file.fileName, "My \"mix\".wav");
    EXPECT_EQ (file.contentType, "audio/wav");
    EXPECT_EQ (juceStyle.substr ((size_t) file.offset, (size_t) file.size), "RIFF\r\n--\r\nDATA");
}

struct Shape
{
    const char* name;
    std::string body;
    bool valid;
    size_t parts;
};

void PrintTo (const Shape& c, std::ostream* os)
{
    *os << c.name;
}

class MultipartShapes : public ::testing::TestWithParam<Shape>
{
};

TEST_P (MultipartShapes, areAcceptedOrRefused)
{
    const auto parts = parseMultipart (GetParam().body, "b0");
    ASSERT_EQ (parts.has_value(), GetParam().valid);
    if (parts)
    {
        EXPECT_EQ (parts->size(), GetParam().parts);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Table, MultipartShapes,
    ::testing::Values (
        Shape { "preambleAndEpilogue", "ignored\r\n--b0\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--b0--\r\nafter", true, 1 },
        Shape { "noParts", "--b0--\r\n", true, 0 },
        Shape { "emptyValue", "--b0\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n\r\n--b0--", true, 1 },
        Shape { "empty", "", false, 0 },
        Shape { "noClosingDelimiter", "--b0\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1", false, 0 },
        Shape { "noPartHeaders", "--b0\r\n\r\n1\r\n--b0--", false, 0 },
        Shape { "notFormData", "--b0\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\n1\r\n--b0--", false, 0 },
        Shape { "noName", "--b0\r\nContent-Disposition: form-data; filename=\"a\"\r\n\r\n1\r\n--b0--", false, 0 },
        Shape { "emptyName", "--b0\r\nContent-Disposition: form-data; name=\"\"\r\n\r\n1\r\n--b0--", false, 0 },
        Shape { "junkAfterDelimiter", "--b0\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--b0junk", false, 0 },
        Shape { "textTooLong", "--b0\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n" + std::string (70000, 'x') + "\r\n--b0--", false, 0 },
        Shape { "tooManyParts", [] {
                    std::string s;
                    for (int i = 0; i < 40; ++i)
                        s += "--b0\r\nContent-Disposition: form-data; name=\"p\"\r\n\r\nv\r\n";
                    return s + "--b0--";
                }(),
                false, 0 }),
    [] (const auto& tested) { return std::string (tested.param.name); });

TEST (Multipart, damagedBodiesNeverPointOutsideTheBody)
{
    std::mt19937 random (7);
    for (int round = 0; round < 3000; ++round)
    {
        std::string body = juceStyle;
        const int edits = 1 + (int) (random() % 6);
        for (int e = 0; e < edits; ++e)
        {
            const size_t at = random() % (body.size() + 1);
            switch (random() % 3)
            {
                case 0: body.insert (at, 1, (char) (random() % 256)); break;
                case 1: if (at < body.size()) body.erase (at, 1 + random() % 8); break;
                default: body.resize (std::min (body.size(), at)); break;
            }
        }

        const auto parts = parseMultipart (body, "b0");
        if (! parts)
            continue;
        for (const auto& p : *parts)
        {
            EXPECT_LE (p.offset + p.size, body.size());
            EXPECT_FALSE (p.name.empty());
        }
    }
}
} // namespace
} // namespace quorvane::standin
