#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/exclusive_file.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "platform/small_file_reader.h"
#include "tests/support/temp_dir.h"
#include "tests/support/file_faults.h"

using platform::ExclusiveFile;
using Mode = platform::ExclusiveFile::Mode;

namespace {

void writeWhole(const std::u16string& path, const std::string& content) {
    ExclusiveFile file;
    ASSERT_EQ(file.open(path, Mode::WRITE), 0);
    ASSERT_TRUE(file.write(content.data(), content.size()));
}

std::string readWhole(const std::u16string& path) {
    ExclusiveFile file;
    if (file.open(path, Mode::READ) != 0) return "(cannot open)";
    std::string content(1 << 16, '\0');
    content.resize(file.read(content.data(), content.size()));
    return content;
}

const char* modeName(Mode mode) {
    switch (mode) {
    case Mode::READ: return "rb";
    case Mode::UPDATE: return "rb+";
    case Mode::CREATE: return "wb+";
    case Mode::WRITE: return "wb";
    }
    return "?";
}

TEST(ExclusiveFile, SecondOpenFollowsTheSharingRules) {
    const struct {
        Mode held;
        Mode second;
        int expected;
    } cases[] = {
        {Mode::UPDATE, Mode::READ, EACCES},
        {Mode::UPDATE, Mode::UPDATE, EACCES},
        {Mode::UPDATE, Mode::WRITE, EACCES},
        {Mode::CREATE, Mode::READ, EACCES},
        {Mode::WRITE, Mode::UPDATE, EACCES},
        {Mode::READ, Mode::UPDATE, EACCES},
        {Mode::READ, Mode::CREATE, EACCES},
        {Mode::READ, Mode::READ, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(modeName(c.held)) + " held, then " + modeName(c.second));
        TempDir dir;
        const std::u16string path = dir.file(u"held.grf");
        writeWhole(path, "archive bytes");
        ExclusiveFile held;
        ASSERT_EQ(held.open(path, c.held), 0);
        ExclusiveFile second;
        EXPECT_EQ(second.open(path, c.second), c.expected);
        EXPECT_EQ(second.isOpen(), c.expected == 0);
        if (c.held == Mode::READ || c.held == Mode::UPDATE) {
            // A refused truncating open must not have emptied the file behind the holder's back.
            EXPECT_EQ(held.size(), 13u);
        }
        held.close();
        second.close();
        EXPECT_EQ(second.open(path, Mode::UPDATE), 0) << "the lock outlived close()";
    }
}

TEST(ExclusiveFile, ReportsMissingFilesAndDirectories) {
    TempDir dir;
    ExclusiveFile file;
    EXPECT_EQ(file.open(dir.file(u"missing.grf"), Mode::READ), ENOENT);
    EXPECT_EQ(file.open(dir.file(u"missing.grf"), Mode::UPDATE), ENOENT);
    EXPECT_EQ(file.open(dir.path(), Mode::READ), EACCES);
    EXPECT_EQ(file.open(dir.path(), Mode::UPDATE), EACCES);
    EXPECT_EQ(file.open(dir.path(), Mode::CREATE), EACCES);
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(file.write("x", 1));
    EXPECT_EQ(file.tell(), UINT64_MAX);
}

TEST(ExclusiveFile, CreateTruncatesAndPositionsAreSixtyFourBit) {
    TempDir dir;
    const std::u16string path = dir.file(u"big.grf");
    writeWhole(path, "old content that must go");
    ExclusiveFile file;
    ASSERT_EQ(file.open(path, Mode::CREATE), 0);
    EXPECT_EQ(file.size(), 0u);
    ASSERT_TRUE(file.write("0123456789", 10));
    // Still in the stream's buffer: size() must count it, and keep the position.
    EXPECT_EQ(file.size(), 10u);
    EXPECT_EQ(file.tell(), 10u);

    const uint64_t beyond4GiB = (uint64_t(5) << 30) + 7;
    ASSERT_TRUE(file.seek(beyond4GiB));
    EXPECT_EQ(file.tell(), beyond4GiB);
    ASSERT_TRUE(file.seek(4));
    char middle[3] = {};
    EXPECT_EQ(file.read(middle, 3), 3u);
    EXPECT_EQ(std::string(middle, 3), "456");
    ASSERT_TRUE(file.seekEnd());
    EXPECT_EQ(file.tell(), 10u);
    EXPECT_TRUE(file.flushToDisk());
    file.close();
    EXPECT_EQ(readWhole(path), "0123456789");
}

TEST(ExclusiveFile, SwitchesBetweenReadingAndWritingWithoutASeek) {
    // Microsoft's runtime drops a write that follows a read directly, and reports success.
    TempDir dir;
    const std::u16string path = dir.file(u"mixed.grf");
    ExclusiveFile file;
    ASSERT_EQ(file.open(path, Mode::CREATE), 0);
    ASSERT_TRUE(file.write("0123456789", 10));
    ASSERT_TRUE(file.seek(2));
    char got[3] = {};
    ASSERT_EQ(file.read(got, 3), 3u);
    EXPECT_EQ(std::string(got, 3), "234");
    ASSERT_TRUE(file.write("XY", 2));
    EXPECT_EQ(file.tell(), 7u);
    ASSERT_TRUE(file.seek(0));
    ASSERT_TRUE(file.write("ab", 2));
    ASSERT_EQ(file.read(got, 3), 3u);
    EXPECT_EQ(std::string(got, 3), "234");
    file.close();
    EXPECT_EQ(readWhole(path), "ab234XY789");
}

TEST(ExclusiveFile, ReadAtSeesBufferedWritesAndStopsAtTheEnd) {
    TempDir dir;
    const std::u16string path = dir.file(u"positioned.grf");
    ExclusiveFile file;
    ASSERT_EQ(file.open(path, Mode::CREATE), 0);
    ASSERT_TRUE(file.write("0123456789", 10));   // still in the stream's buffer
    char got[8] = {};
    ASSERT_EQ(file.readAt(3, got, 4), 4u);
    EXPECT_EQ(std::string(got, 4), "3456");
    EXPECT_EQ(file.readAt(8, got, 8), 2u);
    EXPECT_EQ(std::string(got, 2), "89");
    EXPECT_EQ(file.readAt(12, got, 8), 0u);
    EXPECT_EQ(file.lastSystemError(), 0);
    // The stream goes on where a seek puts it.
    ASSERT_TRUE(file.seek(1));
    ASSERT_TRUE(file.write("ab", 2));
    EXPECT_EQ(file.size(), 10u);
    ASSERT_EQ(file.readAt(0, got, 4), 4u);
    EXPECT_EQ(std::string(got, 4), "0ab3");
}

TEST(ExclusiveFile, MovedFileKeepsItsHold) {
    TempDir dir;
    const std::u16string path = dir.file(u"moved.grf");
    writeWhole(path, "abc");
    ExclusiveFile first;
    ASSERT_EQ(first.open(path, Mode::UPDATE), 0);
    ExclusiveFile second(std::move(first));
    EXPECT_FALSE(first.isOpen());
    EXPECT_TRUE(second.isOpen());
    ExclusiveFile third;
    EXPECT_EQ(third.open(path, Mode::READ), EACCES);
    third = std::move(second);
    EXPECT_EQ(third.size(), 3u);
    third = ExclusiveFile();
    EXPECT_EQ(first.open(path, Mode::READ), 0);
}

TEST(ExclusiveFile, WriteFaultHookFailsChosenWrites) {
    TempDir dir;
    const std::u16string path = dir.file(u"faulty.grf");
    ExclusiveFile file;
    ASSERT_EQ(file.open(path, Mode::CREATE), 0);
    int writes = 0;
    setWriteFaultHook([&writes] { return ++writes != 2; });
    EXPECT_TRUE(file.write("a", 1));
    EXPECT_FALSE(file.write("b", 1));
    EXPECT_TRUE(file.write("c", 1));
    setWriteFaultHook(nullptr);
    EXPECT_TRUE(file.write("d", 1));
    EXPECT_EQ(writes, 3);
    file.close();
    EXPECT_EQ(readWhole(path), "acd");
}

// A file a save stores: read at positions, shared with readers, refused while a writer holds it.
TEST(InputFile, ReadsAtPositionsAndFollowsTheSharingRules) {
    TempDir dir;
    const std::u16string path = dir.file(u"source.txt");
    writeWhole(path, "0123456789");
    platform::InputFile input;
    ASSERT_EQ(input.open(path), 0);
    EXPECT_EQ(input.size(), 10u);
    char bytes[8] = {};
    EXPECT_EQ(input.readAt(6, bytes, 8), 4u) << "a read stops at the end of the file";
    EXPECT_EQ(std::string(bytes, 4), "6789");
    EXPECT_EQ(input.lastSystemError(), 0);
    EXPECT_EQ(input.readAt(2, bytes, 3), 3u);
    EXPECT_EQ(std::string(bytes, 3), "234");

    // Readers share; a writer is kept out while it is open, and let in once it closes.
    platform::InputFile second;
    EXPECT_EQ(second.open(path), 0);
    ExclusiveFile writer;
    EXPECT_EQ(writer.open(path, Mode::UPDATE), EACCES);
    input.close();
    second.close();
    ASSERT_EQ(writer.open(path, Mode::UPDATE), 0);
    EXPECT_EQ(input.open(path), EACCES);
    EXPECT_TRUE(input.heldByOther());
    EXPECT_FALSE(input.isOpen());
    writer.close();

    EXPECT_EQ(input.open(dir.file(u"missing.txt")), ENOENT);
    EXPECT_FALSE(input.heldByOther());
    EXPECT_EQ(input.open(dir.path()), EACCES);
    EXPECT_FALSE(input.heldByOther());
}

// Files opened and made by their names in a folder held open: the same files, rules and errors
// as by their paths.
TEST(FolderHandle, FilesInAHeldFolderAreTheFilesAtTheirPaths) {
    TempDir dir;
    const std::u16string path = dir.file(u"\uD55C\uAE00.txt");   // a name that is not ASCII
    writeWhole(path, "0123456789");
    const platform::FolderHandle folder(dir.path());
    const std::u16string name = path.substr(path.rfind(u'\\') + 1);

    platform::InputFile input;
    ASSERT_EQ(input.openIn(folder, name, path), 0);
    EXPECT_EQ(input.size(), 10u);
    char bytes[4] = {};
    EXPECT_EQ(input.readAt(0, bytes, 4), 4u);
    EXPECT_EQ(std::string(bytes, 4), "0123");
    ExclusiveFile writer;
    EXPECT_EQ(writer.open(path, Mode::UPDATE), EACCES) << "the reader holds the file";
    input.close();
    ASSERT_EQ(writer.open(path, Mode::UPDATE), 0);
    EXPECT_EQ(input.openIn(folder, name, path), EACCES);
    EXPECT_TRUE(input.heldByOther());
    writer.close();

    // A new file is made in the folder; an existing one is replaced whole on commit.
    const std::u16string fresh = dir.file(u"fresh.txt");
    for (const std::u16string& target : {fresh, path}) {
        platform::OutputFile output;
        ASSERT_EQ(output.createIn(folder, target.substr(target.rfind(u'\\') + 1), target), 0);
        ASSERT_TRUE(output.write("new", 3));
        ASSERT_TRUE(output.commit());
        EXPECT_EQ(readWhole(target), "new");
    }

    // A folder that is not there holds nothing: its files are looked for by their paths.
    const std::u16string missing = dir.file(u"missing\\a.txt");
    const platform::FolderHandle absent(dir.file(u"missing"));
    EXPECT_FALSE(absent.isOpen());
    EXPECT_EQ(input.openIn(absent, u"a.txt", missing), ENOENT);
    platform::OutputFile output;
    EXPECT_EQ(output.createIn(absent, u"a.txt", missing), ENOENT);
}

// A reader's files are what opening each one on its own finds: read whole up to the limit,
// measured past it, and every other case (a missing name, a folder, a file a writer holds) left
// to be opened alone, which names the cause. Over several rounds of opens, every file keeps its
// own bytes.
TEST(SmallFileReader, ReadsWhatOpeningEachFileFinds) {
    const std::unique_ptr<platform::SmallFileReader> reader = platform::SmallFileReader::make();
    if (!reader) GTEST_SKIP() << "this system reads files one by one";
    TempDir dir;
    using Outcome = platform::SmallFileReader::Outcome;
    constexpr size_t LIMIT = 16;
    struct Case {
        std::u16string name;
        std::string content;   // nothing is written for "missing"; "folder" is made a folder
        Outcome outcome;
    };
    std::vector<Case> cases = {
        {u"\uD55C\uAE00.txt", "0123456789", Outcome::READ},
        {u"empty", "", Outcome::READ},
        {u"at-limit", std::string(LIMIT, 'a'), Outcome::READ},
        {u"past-limit", std::string(LIMIT + 1, 'b'), Outcome::MEASURED},
        {u"long", std::string(5000, 'c'), Outcome::MEASURED},
        {u"missing", "", Outcome::LEFT},
        {u"folder", "", Outcome::LEFT},
        {u"held", "held by a writer", Outcome::LEFT},
    };
    // More files than the reader opens at once.
    for (int i = 0; i < 300; ++i) {
        cases.push_back({u"many" + std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(1, char16_t(u'a' + i / 26)),
                         "file " + std::to_string(i), Outcome::READ});
    }
    for (const Case& c : cases) {
        if (c.name == u"folder") {
            ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::path(dir.native(c.name))));
        } else if (c.name != u"missing") {
            writeWhole(dir.file(c.name), c.content);
        }
    }
    ExclusiveFile writer;
    ASSERT_EQ(writer.open(dir.file(u"held"), Mode::UPDATE), 0);

    std::vector<std::u16string> paths;
    for (const Case& c : cases) paths.push_back(dir.file(c.name));
    std::vector<platform::SmallFileReader::File> files(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        files[i].name = cases[i].name;
        files[i].path = &paths[i];
    }
    const platform::FolderHandle folder(dir.path());
    reader->read(folder, files, LIMIT);
    if (files[0].outcome == Outcome::LEFT) GTEST_SKIP() << "a file system whose reads may come short anywhere";

    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(files[i].outcome, cases[i].outcome) << i;
        if (files[i].outcome == Outcome::READ) {
            EXPECT_EQ(std::string(files[i].bytes.begin(), files[i].bytes.end()), cases[i].content) << i;
        }
        if (files[i].outcome != Outcome::LEFT) {
            EXPECT_EQ(files[i].size, cases[i].content.size()) << i;
        }
    }
    // Each file read or measured was closed, its lock gone with it: a writer may have it now.
    for (size_t i = 0; i < cases.size(); ++i) {
        ExclusiveFile again;
        if (files[i].outcome != Outcome::LEFT) {
            EXPECT_EQ(again.open(paths[i], Mode::UPDATE), 0) << i;
        }
    }
    // A folder not held leaves every file.
    reader->read(platform::FolderHandle(), files, LIMIT);
    for (const auto& file : files) EXPECT_EQ(file.outcome, Outcome::LEFT);

#ifndef _WIN32
    // A process that may hold few descriptors: the reader takes a share of them, a few files at a
    // time, and still reads every file instead of running the process out of them.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit few{64, limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    std::vector<platform::SmallFileReader::File> many(files.begin() + 8, files.end());
    reader->read(folder, many, LIMIT);
    setrlimit(RLIMIT_NOFILE, &limit);
    for (size_t i = 0; i < many.size(); ++i) {
        EXPECT_EQ(many[i].outcome, Outcome::READ) << i;
        EXPECT_EQ(std::string(many[i].bytes.begin(), many[i].bytes.end()), "file " + std::to_string(i)) << i;
    }
#endif
}

}  // namespace
