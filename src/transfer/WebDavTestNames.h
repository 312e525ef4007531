#pragma once

// The resources of a WebDAV compatibility test, relative to its working
// folder, and the three contents it uploads (32 lower-case hexadecimal
// digits each; A and B differ within their first 16).
namespace WebDavTestNames {

// A collection that is never created.
constexpr const char *MissingCollection = "4d98c940d9697757a80c7ce73e09a69b/";
constexpr const char *Collection = "60ca9306988b4de5ae4bb263c60a051e/";
// Uploaded twice (A, then B), then moved to MovedFile.
constexpr const char *UploadedFile = "fffa41cae6086dff93debe2dd77e9e9f";
// Holds C; the MOVE without overwrite must not replace it.
constexpr const char *ExistingFile = "1569766deb602efe4166623aeafb0738";
constexpr const char *MovedFile = "599e5aa77d4f1e6df2ca3fce84c7b1fa";

constexpr const char *ContentA = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
constexpr const char *ContentB = "f9e8d7c6b5a4938271605f4e3d2c1b0a";
constexpr const char *ContentC = "5c3a9e1f7b2d8046c1e9a3f5b7d20864";

} // namespace WebDavTestNames
