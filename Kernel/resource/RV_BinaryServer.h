#pragma once
// The one stream object every record reader and writer shares: opens a resource by ID, reads and
// writes little-endian values and whole data blocks, and turns every short read or write into a
// fatal error naming the resource.
//
// A data block is an int32 size (the whole block, this word included), an int32 record type and
// size - 8 bytes of payload; in memory the record is the same bytes.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <type_traits>

#include "Kernel/resource/RV_IDNameServer.h"
#include "Kernel/resource/RV_IOManager.h"
#include "Kernel/resource/RV_NameServer.h"

static_assert(std::endian::native == std::endian::little, "stored layouts are little-endian");

class CRV_BinaryServer {
    struct ReadState;

public:
    // One read of a resource, from BeginRead until it goes: it owns the read position and the
    // side file opened for it (OpenSideFile), and closes both when it goes, however the reading
    // ends. The typed reads read from the newest read still alive, so a resource read while
    // another is being read (a nested read) leaves the outer one where it was.
    class Reader {
    public:
        Reader(); // no resource
        Reader(Reader&& other) noexcept;
        Reader& operator=(Reader&& other) noexcept;
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        // False when the resource could not be opened (or its stream was closed by EndRead).
        explicit operator bool() const;
        // Ends the read now: its stream and its side file are closed, and the read that was
        // current before it is current again.
        void End() noexcept;

    private:
        friend class CRV_BinaryServer;
        explicit Reader(std::unique_ptr<ReadState> state);
        std::unique_ptr<ReadState> m_pState;
    };

    // Which side file a read opens: the one named after the resource, or the one whose path is
    // the loose path with its extension replaced (descriptions, textures, materials).
    enum class SideFileName { SameName, ReplacingExtension };

    explicit CRV_BinaryServer(CRV_IOManager* ioManager);
    virtual ~CRV_BinaryServer();
    CRV_BinaryServer(const CRV_BinaryServer&) = delete;
    CRV_BinaryServer& operator=(const CRV_BinaryServer&) = delete;

    // Opens the resource for reading; the typed reads read from it while the reader lives. For
    // none or an ID the table does not hold the reader is false, the current ID none, and every
    // read fails while it lives; a loose file that cannot be opened is fatal (the read the
    // reader would have made ends with it).
    [[nodiscard]] Reader BeginRead(ResourceID id);
    // Closes the current read's stream (its reader still ends it).
    void EndRead();
    // Opens `id`'s side file in `side` for the current read: it is closed when that read ends,
    // and a side file open before is given back then. False (nothing opened) without a current
    // read, and as the side file server's own open.
    bool OpenSideFile(CRV_IDNameServer* side, ResourceID id,
                      SideFileName name = SideFileName::SameName);
    // Creates the resource's loose file for writing. False for none.
    bool BeginWrite(ResourceID id);
    // Closes the write stream; a write that cannot be flushed whole (a full disk) is fatal.
    void EndWrite();

    // Fatal when no stream is open or the resource has fewer bytes left.
    void Read32(void* value);
    void Read16(void* value);
    template <typename T> void Read32(T& value) {
        static_assert(sizeof(T) == 4 && std::is_trivially_copyable_v<T>);
        Read32(static_cast<void*>(&value));
    }
    template <typename T> void Read16(T& value) {
        static_assert(sizeof(T) == 2 && std::is_trivially_copyable_v<T>);
        Read16(static_cast<void*>(&value));
    }
    // Reads one data block into `record`, which has room for `capacity` bytes. A stored size
    // below 8 or above the capacity is a damaged resource (fatal read error); nothing is written
    // past the capacity.
    void ReadBlock(void* record, size_t capacity);
    template <typename T> void ReadBlock(T& record) {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) >= 8);
        ReadBlock(&record, sizeof(T));
    }

    void Write32(const void* value);
    void Write16(const void* value);
    template <typename T> void Write32(const T& value) {
        static_assert(sizeof(T) == 4 && std::is_trivially_copyable_v<T>);
        Write32(static_cast<const void*>(&value));
    }
    template <typename T> void Write16(const T& value) {
        static_assert(sizeof(T) == 2 && std::is_trivially_copyable_v<T>);
        Write16(static_cast<const void*>(&value));
    }
    // Writes as many bytes of the record as its size word says; a size below 8 or above the
    // record's capacity is a write error.
    void WriteBlock(const void* record, size_t capacity);
    template <typename T> void WriteBlock(const T& record) {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) >= 8);
        WriteBlock(&record, sizeof(T));
    }
    // The text and its terminating zero.
    void WriteString(const char* text);

    ResourceID GetCurrentID() const { return m_nCurrentID; }
    bool IsReadOpen() const;
    bool IsWriteOpen() const { return m_pWriteStream != nullptr; }
    CRV_IOManager* GetIOManager() const { return m_pIOManager; }

private:
    void ReadBytes(void* dst, size_t count);
    void Unlink(ReadState* read) noexcept;
    void WriteBytes(const void* src, size_t count, bool namedNotOpen);
    const char* CurrentName() const;

    CRV_IOManager* m_pIOManager;
    ResourceID m_nCurrentID = RV_NONE_ID;
    ReadState* m_pCurrentRead = nullptr; // the newest read alive; it links to the one before
    FILE* m_pWriteStream = nullptr;
};
