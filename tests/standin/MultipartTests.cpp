// The multipart reader takes outside input: a table of shapes, and random damage that must
// never make it read outside the body.
#include "tools/standin/Multipart.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>

#include <sys/mman.h>
#include <unistd.h>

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

// A preamble before the opening delimiter is searched a window at a time too: the delimiter is
// found wherever it falls, across a window's edge too, and every window passed is told.
TEST (Multipart, findsTheOpeningDelimiterAcrossTheSearchsWindows)
{
    constexpr size_t window = 4 << 20;
    const std::string part = "\r\n--b0\r\nContent-Disposition: form-data; name=\"file\"; filename=\"mix.wav\"\r\n\r\nRIFF\r\n--b0--\r\n";
    for (const size_t preamble : { window - 8, window - 3, window, window + 1, 2 * window + 5 })
    {
        SCOPED_TRACE (preamble);
        const auto body = std::string (preamble, 'p') + part;
        std::vector<size_t> passed;
        const auto parts = parseMultipart (body, "b0", {}, [&passed] (size_t at) { passed.push_back (at); });
        ASSERT_TRUE (parts);
        ASSERT_EQ (parts->size(), 1u);
        EXPECT_EQ (body.substr ((size_t) (*parts)[0].offset, (size_t) (*parts)[0].size), "RIFF");
        for (const auto at : passed)
            EXPECT_LE (at, preamble);
        if (preamble >= window)
        {
            ASSERT_FALSE (passed.empty());
            EXPECT_EQ (passed.front(), window);
        }
    }
}

// A body in memory whose bytes from `readable` on cannot be read: reading there ends the process.
class GuardedBody
{
public:
    GuardedBody (const std::string& bytes, size_t readable)
    {
        const auto page = (size_t) ::sysconf (_SC_PAGESIZE);
        mappedSize = (bytes.size() + page - 1) / page * page;
        mapped = ::mmap (nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::runtime_error ("mmap failed");
        std::memcpy (mapped, bytes.data(), bytes.size());
        size = bytes.size();
        const auto guardFrom = std::min (mappedSize, (readable + page - 1) / page * page);
        if (guardFrom < mappedSize && ::mprotect (static_cast<char*> (mapped) + guardFrom, mappedSize - guardFrom, PROT_NONE) != 0)
            throw std::runtime_error ("mprotect failed");
    }
    ~GuardedBody() { ::munmap (mapped, mappedSize); }
    GuardedBody (const GuardedBody&) = delete;
    GuardedBody& operator= (const GuardedBody&) = delete;

    std::string_view view() const { return { static_cast<const char*> (mapped), size }; }

private:
    void* mapped = nullptr;
    size_t mappedSize = 0;
    size_t size = 0;
};

struct HeadCase
{
    const char* name;
    std::string before; // the body up to the part head that is measured
    size_t headBytes;   // that head's length up to its blank line
    bool ends;          // whether its blank line comes (else the body goes on for 4 MiB)
    bool valid;
};

void PrintTo (const HeadCase& c, std::ostream* os)
{
    *os << c.name;
}

class MultipartHeads : public ::testing::TestWithParam<HeadCase>
{
};

// A part's head is read up to its limit and no further: one that never ends is refused without a
// byte after the limit being read, however long the body goes on.
TEST_P (MultipartHeads, areReadNoFurtherThanTheirLimit)
{
    const auto& c = GetParam();
    const MultipartLimits limits;
    const std::string disposition = "Content-Disposition: form-data; name=\"file\"; filename=\"mix.wav\"";
    std::string head = disposition + "\r\nX-Pad: ";
    head += std::string (c.headBytes - head.size(), 'h');

    std::string body = c.before + head;
    if (c.ends)
        body += "\r\n\r\nRIFF\r\n--b0--\r\n";
    else
        body += std::string (4 << 20, 'h') + "\r\n\r\nRIFF\r\n--b0--\r\n"; // a blank line far away

    const auto headStart = c.before.size();
    const GuardedBody guarded (body, c.ends ? body.size() : headStart + limits.maxPartHeadBytes + 4);
    const auto parts = parseMultipart (guarded.view(), "b0", limits);
    ASSERT_EQ (parts.has_value(), c.valid);
}

const std::string firstPart = "--b0\r\nContent-Disposition: form-data; name=\"mode\"\r\n\r\nmix\r\n--b0\r\n";

INSTANTIATE_TEST_SUITE_P (
    Table, MultipartHeads,
    ::testing::Values (
        HeadCase { "firstHeadAtItsLimit", "--b0\r\n", 8 * 1024, true, true },
        HeadCase { "firstHeadOneByteOver", "--b0\r\n", 8 * 1024 + 1, true, false },
        HeadCase { "firstHeadNeverEnds", "--b0\r\n", 8 * 1024, false, false },
        HeadCase { "secondHeadAtItsLimit", firstPart, 8 * 1024, true, true },
        HeadCase { "secondHeadNeverEnds", firstPart, 8 * 1024, false, false },
        HeadCase { "headAfterAPreambleNeverEnds", "preamble\r\n--b0\r\n", 100, false, false }),
    [] (const auto& tested) { return std::string (tested.param.name); });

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
