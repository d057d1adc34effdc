/*
 * Turns key and signature records into line-based text blocks and back, and moves RSA keys between
 * records and OpenSSL objects. Formatting checks the fields for line breaks, encodes the bytes
 * with FormatKeyText and wraps the result; parsing walks a cursor over the lines in the same fixed
 * order and hands the joined key text to ParseKeyText. Parsers work on a local cursor and local
 * values, so the caller's cursor moves only once a whole block has been accepted. Failures return
 * false or null and mostly leave a message in m_error. The m_type string decides whether a key's
 * bytes are read as public or private RSA numbers.
 */
#include "crypto/key_record.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "crypto/asym_if.h"
#include "crypto/rsa_numbers.h"
#include "crypto/text64.h"

namespace Morvane {

namespace {

// A break inside a field would end its line early and push the rest onto a line where the parser
// expects the next tag.
bool HasLineBreak(const string& text) { return std::strpbrk(text.c_str(), "\r\n") != nullptr; }

// The next line of [*cursor, end) without its "\n" or "\r\n"; false at the end.
bool NextLine(const char** cursor, const char* end, std::string_view* line) {
    // A last line without a newline still counts: "a\nb" gives "a", "b" and then false. An empty
    // line returns true with an empty view, so callers can tell it from the end.
    if (*cursor >= end) return false;
    const char* start = *cursor;
    // The search is bounded by end because the buffer need not be NUL-terminated.
    const char* stop = static_cast<const char*>(std::memchr(start, '\n', end - start));
    const char* next = stop ? stop + 1 : end;
    if (!stop) stop = end;
    if (stop > start && stop[-1] == '\r') --stop;
    *line = std::string_view(start, stop - start);
    *cursor = next;
    return true;
}

// Reads one line and keeps what follows the tag. The tag includes its trailing space, so "Comment:
// " gives an empty value while "Comment:" is refused. The cursor moves even when the tag does not
// match, which is why callers pass a copy.
bool Field(const char** cursor, const char* end, std::string_view tag, string* value) {
    std::string_view line;
    if (!NextLine(cursor, end, &line) || line.substr(0, tag.size()) != tag) return false;
    line.remove_prefix(tag.size());
    return value->Assign(line.data(), static_cast<uint32_t>(line.size()));
}

// Cuts the text into full lines and a shorter last one: 86 characters become 64 and 22. Empty text
// adds no line at all.
void AppendKeyText(std::string* out, const string& text) {
    const std::string_view all(text.c_str());
    for (size_t at = 0; at < all.size(); at += kKeyTextLine) {
        out->append(all.substr(at, kKeyTextLine));
        out->push_back('\n');
    }
}

// Key-text lines up to the end line; the text is checked and decoded.
bool KeyTextUntil(const char** cursor, const char* end, std::string_view end_line,
                  EncryptionKey* key) {
    // The lines are joined before decoding because Text64 drops surplus bits at the front of the
    // whole text, so a line cannot be decoded by itself.
    std::string text;
    std::string_view line;
    while (NextLine(cursor, end, &line)) {
        if (line == end_line) {
            return ParseKeyText(text.data(), static_cast<uint32_t>(text.size()), key);
        }
        // Limits the joined text to 1,048,576 characters, tested before the append so that it
        // never grows past that.
        if (text.size() + line.size() > (1u << 20)) return false;
        text.append(line);
    }
    // The input ran out before the end line, so a truncated block is refused even if its key text
    // is complete.
    return false;
}

bool Assign(string* out, const std::string& text) {
    return out->Assign(text.data(), static_cast<uint32_t>(text.size()));
}

}  // namespace

bool KeyRecord::operator==(const KeyRecord& other) const {
    // Format may write m_error and so is not const; the copies let it run here. A record that
    // cannot be formatted is unequal to everything, itself included, and m_error takes no part in
    // the comparison.
    KeyRecord a(*this);
    KeyRecord b(other);
    string ta;
    string tb;
    return a.Format(&ta) && b.Format(&tb) && std::strcmp(ta.c_str(), tb.c_str()) == 0;
}

bool KeyRecord::Format(string* text) {
    if (HasLineBreak(m_name) || HasLineBreak(m_comment) || HasLineBreak(m_type)) {
        m_error = "a field holds a line break";
        return false;
    }
    string key_text;
    if (!FormatKeyText(m_key, &key_text)) {
        m_error = "failed to encode the key";
        return false;
    }
    std::string out = std::string(kKeyBegin) + "\nName: " + m_name.c_str() +
                      "\nComment: " + m_comment.c_str() + "\nType: " + m_type.c_str() + "\n";
    AppendKeyText(&out, key_text);
    out += std::string(kKeyEnd) + "\n";
    return Assign(text, out);
}

bool KeyRecord::Parse(const char* text) {
    if (!text) return false;
    const char* cursor = text;
    // The advanced cursor is discarded, so text after the first block is ignored.
    return ParseText(&cursor, text + std::strlen(text));
}

bool KeyRecord::ParseText(const char** cursor, const char* end) {
    const char* at = *cursor;
    std::string_view line;
    KeyRecord parsed;
    // The && chain fixes the order of the lines and stops at the first mismatch. Up to here only
    // locals have changed, so a failure alters nothing in the record but m_error.
    if (!NextLine(&at, end, &line) || line != kKeyBegin ||
        !Field(&at, end, "Name: ", &parsed.m_name) ||
        !Field(&at, end, "Comment: ", &parsed.m_comment) ||
        !Field(&at, end, "Type: ", &parsed.m_type) ||
        !KeyTextUntil(&at, end, kKeyEnd, &parsed.m_key)) {
        m_error = "not a key block";
        return false;
    }
    // The assignment below copies this too, so a successful parse removes an earlier error
    // message.
    parsed.m_error = string();
    *this = parsed;
    *cursor = at;
    return true;
}

// Leaves m_error as it is, so a message set before the call survives.
void KeyRecord::Clear() {
    m_name = string();
    m_comment = string();
    m_type = string();
    m_key.Clear();
}

// The type goes with the bytes: without it ToRsaKey and ApplyToAsymIf refuse the record instead of
// trying to read an empty key. Name and comment stay.
void KeyRecord::EraseKey() {
    m_key.Clear();
    m_type = string();
}

bool KeyRecord::LoadFromCertificate(const X509* certificate) {
    // The get0 call lends the certificate's own key, so it must not be freed here.
    EVP_PKEY* key = certificate ? X509_get0_pubkey(certificate) : nullptr;
    string name;
    if (!key || !CertificateSubjectLine(certificate, &name)) {
        m_error = "failed to get pubkey from cert";
        return false;
    }
    EncryptionKey bytes;
    if (!ExportRsaPublic(key, &bytes)) {
        m_error = "failed to serialize rsa key";
        return false;
    }
    // Cleared only after the name and the key bytes are both in hand, so a certificate that cannot
    // be used leaves the old contents in place.
    Clear();
    m_name = name;
    m_type = kKeyTypeRsaPublic;
    return m_key.Copy(bytes);
}

bool KeyRecord::LoadFromRsaKey(const char* name, const EVP_PKEY* key) {
    EncryptionKey bytes;
    // This one answer picks both the export format and the type string below; the two must agree,
    // because ToRsaKey later chooses its parser by the type.
    const bool is_private = RsaHasPrivate(key);
    if (!(is_private ? ExportRsaPrivate(key, &bytes) : ExportRsaPublic(key, &bytes))) {
        m_error = "Cannot load uninitialized rsa key";
        return false;
    }
    Clear();
    m_name = name ? name : "";
    m_type = is_private ? kKeyTypeRsaPrivate : kKeyTypeRsaPublic;
    return m_key.Copy(bytes);
}

// The caller owns the returned key and must free it.
EVP_PKEY* KeyRecord::ToRsaKey() {
    const bool is_private = std::strcmp(m_type.c_str(), kKeyTypeRsaPrivate) == 0;
    if (!is_private && std::strcmp(m_type.c_str(), kKeyTypeRsaPublic) != 0) {
        m_error = "I am not an asymmetric key, cannot apply";
        return nullptr;
    }
    EVP_PKEY* key = ImportRsaKey(m_key.GetData(), m_key.GetLength(), is_private);
    if (!key) m_error = "failed to parse the rsa key";
    return key;
}

bool KeyRecord::ApplyToAsymIf(AsymIf* asym) {
    const bool is_private = std::strcmp(m_type.c_str(), kKeyTypeRsaPrivate) == 0;
    if (!asym || (!is_private && std::strcmp(m_type.c_str(), kKeyTypeRsaPublic) != 0)) {
        m_error = "I am not an asymmetric key, cannot apply";
        return false;
    }
    const bool ok = is_private ? asym->SetPrivateKey(&m_key) : asym->SetPublicKey(&m_key);
    // The interface's own message is copied, so GetError on the record explains a refused key.
    if (!ok) m_error = asym->GetError();
    return ok;
}

bool SignatureRecord::Format(string* text) {
    if (HasLineBreak(m_signer) || HasLineBreak(m_name) || HasLineBreak(m_comment) ||
        HasLineBreak(m_type)) {
        m_error = "a field holds a line break";
        return false;
    }
    string key_text;
    if (!FormatKeyText(m_signature, &key_text)) {
        m_error = "failed to encode the signature";
        return false;
    }
    std::string out = std::string(kSignatureBegin) + "\nSigner: " + m_signer.c_str() +
                      "\nName: " + m_name.c_str() + "\nComment: " + m_comment.c_str() +
                      "\nType: " + m_type.c_str() + "\n";
    AppendKeyText(&out, key_text);
    out += std::string(kSignatureEnd) + "\n";
    return Assign(text, out);
}

bool SignatureRecord::ParseText(const char** cursor, const char* end) {
    const char* at = *cursor;
    // Several signatures can be read by calling this repeatedly with the same cursor; it returns
    // false once the cursor reaches the end.
    std::string_view line;
    string signer, name, comment, type;
    EncryptionKey signature;
    if (!NextLine(&at, end, &line) || line != kSignatureBegin ||
        !Field(&at, end, "Signer: ", &signer) || !Field(&at, end, "Name: ", &name) ||
        !Field(&at, end, "Comment: ", &comment) || !Field(&at, end, "Type: ", &type) ||
        !KeyTextUntil(&at, end, kSignatureEnd, &signature)) {
        m_error = "not a signature block";
        return false;
    }
    // Blank lines after the block belong to it.
    for (const char* peek = at; NextLine(&peek, end, &line) && line.empty();) at = peek;
    m_signer = signer;
    m_name = name;
    m_comment = comment;
    m_type = type;
    if (!m_signature.Copy(signature)) return false;
    m_error = string();
    *cursor = at;
    return true;
}

bool SignatureRecord::XdrProc(CXDR* xdr) {
    if (xdr->IsDecoding()) {
        // These three are not carried in the XDR form; left alone, they would describe an earlier
        // signature beside the newly decoded one.
        m_name = string();
        m_signer = string();
        m_comment = string();
    }
    return xdr->XdrStringPadded(&m_type) && m_signature.XdrProc(xdr);
}

bool SignatureRecord::ReadFromFile(SignatureRecord* record, const char* path) {
    if (!record || !path) return false;
    FILE* file = std::fopen(path, "rbe");
    if (!file) {
        record->m_error = "failed to open the signature file";
        return false;
    }
    std::string text;
    char piece[1024];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, file)) > 0) text.append(piece, n);
    // Reading stops with 0 both at the end of the file and on an error, and the stream must be
    // asked which it was before it is closed.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        record->m_error = "failed to read the signature file";
        return false;
    }
    // An empty file fails in ParseText as "not a signature block"; text after the first block is
    // ignored.
    const char* cursor = text.data();
    return record->ParseText(&cursor, text.data() + text.size());
}

}  // namespace Morvane
