// Media file hooks: every module that loads a media file calls these through the core record's
// callbacks around the load (resolve the name, unscramble, read, scramble again). Scrambling is
// off while CoreData::MediaProtectionValue is 0, which nothing in this program changes.
#pragma once

// `path` is a buffer of kRootFolderSize bytes. When root + "\media\" + path names a file that
// exists, the buffer receives that name (only when it fits); otherwise it is left alone.
void ResolveMediaPath(char* path);
// When the path begins with the root folder (without case; an empty root matches every path):
// unscramble (Decrypt) or scramble (Encrypt) the file in place.
void DecryptMediaFile(char* path);
void EncryptMediaFile(char* path);
// mode 0 unscrambles, 1 scrambles; nothing while the protection value is 0.
void ScrambleMediaFile(const char* path, int mode);
