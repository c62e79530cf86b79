// Reads a Windows image's version as Windows does, for the package, which
// is built on the host: the version resource found through the image's
// resource directory (type 16, RT_VERSION; name 1, VS_VERSION_INFO, as
// GetFileVersionInfo asks for it; its first language), its fixed file
// version read only once the block's key, value size and signature
// (0xFEEF04BD) are checked, and the language of its one translation, the
// value of the "Translation" entry of its VarFileInfo block.
//
//   exe_version <image>    prints "<a.b.c.d> <language>", e.g. "1.0.0.3 1042"
//
// Exit code 0, or 1 with the reason on standard error; every offset is
// checked against the file before it is read.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t kDosSignature = 0x5A4D;         // "MZ"
constexpr std::uint32_t kPeSignature = 0x00004550;      // "PE\0\0"
constexpr std::size_t kPeHeaderOffsetAt = 60;           // e_lfanew
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kSectionCountAt = 2;              // in the file header
constexpr std::size_t kOptionalHeaderSizeAt = 16;       // in the file header
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::size_t kPe32DataDirectoriesAt = 96;      // in the optional header
constexpr std::size_t kPe32PlusDataDirectoriesAt = 112;
constexpr std::size_t kResourceDirectoryIndex = 2;
constexpr std::size_t kDataDirectorySize = 8;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kSectionVirtualAddressAt = 12;
constexpr std::size_t kSectionRawSizeAt = 16;
constexpr std::size_t kSectionRawOffsetAt = 20;

constexpr std::size_t kResourceNamedCountAt = 12;
constexpr std::size_t kResourceIdCountAt = 14;
constexpr std::size_t kResourceEntriesAt = 16;
constexpr std::size_t kResourceEntrySize = 8;
constexpr std::uint32_t kResourceSubdirectoryBit = 0x80000000;
constexpr std::uint32_t kVersionType = 16;              // RT_VERSION
constexpr std::uint32_t kVersionName = 1;               // VS_VERSION_INFO

// A version block: its length, its value's length, its type, then its key
// in UTF-16 with a null; its value and its children at 4-byte boundaries.
constexpr std::size_t kBlockKeyAt = 6;
constexpr std::size_t kFixedFileInfoSize = 52;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr std::size_t kFileVersionHighAt = 8;
constexpr std::size_t kFileVersionLowAt = 12;
constexpr unsigned kWordBits = 16;
constexpr std::uint32_t kWordMask = 0xFFFF;

class Image {
public:
    explicit Image(std::vector<unsigned char> bytes) : m_bytes(std::move(bytes)) {}

    std::optional<std::uint32_t> U16(std::size_t at) const { return Read(at, 2); }
    std::optional<std::uint32_t> U32(std::size_t at) const { return Read(at, 4); }

    // Whether `text`, then a null, stands at `at` in UTF-16.
    bool Utf16At(std::size_t at, const std::string& text) const {
        for (std::size_t i = 0; i <= text.size(); ++i) {
            const unsigned expected = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
            const std::optional<std::uint32_t> unit = U16(at + 2 * i);
            if (!unit || *unit != expected) {
                return false;
            }
        }
        return true;
    }

private:
    std::optional<std::uint32_t> Read(std::size_t at, std::size_t size) const {
        if (at > m_bytes.size() || m_bytes.size() - at < size) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (std::size_t i = size; i > 0; --i) {
            value = (value << 8) | m_bytes[at + i - 1];
        }
        return value;
    }

    std::vector<unsigned char> m_bytes;
};

std::size_t Aligned(std::size_t at) {
    constexpr std::size_t kBoundary = 4;
    return (at + kBoundary - 1) & ~(kBoundary - 1);
}

struct Reader {
    const Image& image;
    std::string failure;

    bool Fail(const std::string& why) {
        failure = why;
        return false;
    }

    // The file offset of a relative virtual address, through the section that holds it.
    std::optional<std::size_t> FileOffset(std::size_t sectionTable, std::uint32_t sections, std::uint32_t rva) {
        for (std::uint32_t i = 0; i < sections; ++i) {
            const std::size_t entry = sectionTable + i * kSectionHeaderSize;
            const auto start = image.U32(entry + kSectionVirtualAddressAt);
            const auto rawSize = image.U32(entry + kSectionRawSizeAt);
            const auto raw = image.U32(entry + kSectionRawOffsetAt);
            if (!start || !rawSize || !raw) {
                return std::nullopt;
            }
            // Only what the file holds of the section: its raw data.
            if (rva >= *start && rva - *start < *rawSize) {
                return static_cast<std::size_t>(rva - *start) + *raw;
            }
        }
        return std::nullopt;
    }

    // The entry for `id` (or the first, without one) of the resource
    // directory at `directory`: the offset of what it points to.
    std::optional<std::size_t> DirectoryEntry(std::size_t resources, std::size_t directory,
                                              std::optional<std::uint32_t> id) {
        const auto named = image.U16(directory + kResourceNamedCountAt);
        const auto ids = image.U16(directory + kResourceIdCountAt);
        if (!named || !ids) {
            return std::nullopt;
        }
        for (std::uint32_t i = *named; i < *named + *ids; ++i) {
            const std::size_t entry = directory + kResourceEntriesAt + i * kResourceEntrySize;
            const auto entryId = image.U32(entry);
            const auto target = image.U32(entry + 4);
            if (!entryId || !target) {
                return std::nullopt;
            }
            if (!id || *entryId == *id) {
                return resources + (*target & ~kResourceSubdirectoryBit);
            }
        }
        return std::nullopt;
    }

    // The block named `key` among the sibling blocks from `first` to `end`.
    std::optional<std::size_t> BlockNamed(std::size_t first, std::size_t end, const std::string& key) {
        for (std::size_t block = first; block < end;) {
            if (image.Utf16At(block + kBlockKeyAt, key)) {
                return block;
            }
            const auto length = image.U16(block);
            if (!length || *length == 0) {
                return std::nullopt;
            }
            block = Aligned(block + *length);
        }
        return std::nullopt;
    }

    bool Version(const std::string& name, std::string& release, std::uint32_t& language) {
        const auto dos = image.U16(0);
        if (!dos || *dos != kDosSignature) {
            return Fail(name + " is not a Windows image");
        }
        const auto pe = image.U32(kPeHeaderOffsetAt);
        const auto peSignature = pe ? image.U32(*pe) : std::nullopt;
        if (!peSignature || *peSignature != kPeSignature) {
            return Fail(name + " has no PE header");
        }
        const std::size_t fileHeader = *pe + 4;
        const std::size_t optional = fileHeader + kFileHeaderSize;
        const auto sections = image.U16(fileHeader + kSectionCountAt);
        const auto optionalSize = image.U16(fileHeader + kOptionalHeaderSizeAt);
        const auto magic = image.U16(optional);
        if (!sections || !optionalSize || !magic || (*magic != kPe32Magic && *magic != kPe32PlusMagic)) {
            return Fail(name + " has an optional header of no known kind");
        }
        const std::size_t directories =
            optional + (*magic == kPe32Magic ? kPe32DataDirectoriesAt : kPe32PlusDataDirectoriesAt);
        const auto resourceRva = image.U32(directories + kResourceDirectoryIndex * kDataDirectorySize);
        if (!resourceRva || *resourceRva == 0) {
            return Fail(name + " has no resources");
        }
        const std::size_t sectionTable = optional + *optionalSize;
        const auto resources = FileOffset(sectionTable, *sections, *resourceRva);
        if (!resources) {
            return Fail(name + ": its resources are in no section");
        }
        const auto names = DirectoryEntry(*resources, *resources, kVersionType);
        if (!names) {
            return Fail(name + " has no version resource");
        }
        const auto languages = DirectoryEntry(*resources, *names, kVersionName);
        if (!languages) {
            return Fail(name + "'s version resource has no name " + std::to_string(kVersionName));
        }
        const auto dataEntry = DirectoryEntry(*resources, *languages, std::nullopt);
        const auto dataRva = dataEntry ? image.U32(*dataEntry) : std::nullopt;
        if (!dataRva) {
            return Fail(name + "'s version resource has no language");
        }
        const auto info = FileOffset(sectionTable, *sections, *dataRva);
        const auto infoLength = info ? image.U16(*info) : std::nullopt;
        const auto valueLength = info ? image.U16(*info + 2) : std::nullopt;
        if (!infoLength || !valueLength || *valueLength != kFixedFileInfoSize ||
            !image.Utf16At(*info + kBlockKeyAt, "VS_VERSION_INFO")) {
            return Fail(name + "'s version resource is not a VS_VERSION_INFO block with a fixed file version");
        }
        const std::size_t fixed = Aligned(*info + kBlockKeyAt + sizeof(u"VS_VERSION_INFO"));
        const auto signature = image.U32(fixed);
        const auto high = image.U32(fixed + kFileVersionHighAt);
        const auto low = image.U32(fixed + kFileVersionLowAt);
        if (!signature || *signature != kFixedFileInfoSignature || !high || !low) {
            return Fail(name + "'s fixed file version has not its signature");
        }
        release = std::to_string(*high >> kWordBits) + "." + std::to_string(*high & kWordMask) + "." +
                  std::to_string(*low >> kWordBits) + "." + std::to_string(*low & kWordMask);

        const std::size_t end = *info + *infoLength;
        const auto varFileInfo = BlockNamed(Aligned(fixed + kFixedFileInfoSize), end, "VarFileInfo");
        const auto varLength = varFileInfo ? image.U16(*varFileInfo) : std::nullopt;
        if (!varLength) {
            return Fail(name + "'s version resource has no VarFileInfo");
        }
        const auto translation = BlockNamed(Aligned(*varFileInfo + kBlockKeyAt + sizeof(u"VarFileInfo")),
                                            *varFileInfo + *varLength, "Translation");
        const auto translationLanguage =
            translation ? image.U16(Aligned(*translation + kBlockKeyAt + sizeof(u"Translation"))) : std::nullopt;
        if (!translationLanguage) {
            return Fail(name + "'s version resource has no translation");
        }
        language = *translationLanguage;
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: exe_version <image>\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const Image image(std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {}));
    Reader reader{image, {}};
    std::string release;
    std::uint32_t language = 0;
    if (!reader.Version(argv[1], release, language)) {
        std::fprintf(stderr, "%s\n", reader.failure.c_str());
        return 1;
    }
    std::printf("%s %u\n", release.c_str(), static_cast<unsigned>(language));
    return 0;
}
