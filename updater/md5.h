// MD5 message digest (RFC 1321).
#pragma once

#include <cstdint>

class MD5_CTX {
public:
    MD5_CTX();
    virtual ~MD5_CTX() = default;

    void Update(const unsigned char* input, uint32_t length);
    // Writes the digest and sets the context up again for a new message.
    void Final(unsigned char digest[16]);

    // Digest of the file's content as 32 lowercase hex digits and a NUL into `text`
    // (at least 33 bytes). False, with `text` unchanged, when the file cannot be read.
    bool GetFileMd5(char* text, const char* fileName);

private:
    static void Transform(uint32_t state[4], const unsigned char block[64]);
    void Reset();

    uint32_t state_[4];
    uint32_t count_[2];
    unsigned char buffer_[64];
    unsigned char padding_[64];
};
