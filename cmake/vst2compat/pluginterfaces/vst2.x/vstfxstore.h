// Bank record of the VST 2 preset format, as the VST3 wrapper frames the
// plug-in state behind it. Only the members the wrapper reads and writes are
// described; the layout is 160 bytes of header followed by the chunk, every
// integer stored big-endian by the writer.
//
// The wrapper includes this file inside a namespace, so it must not include
// any other header.
#pragma once

typedef int VstInt32;

struct fxBank
{
    VstInt32 chunkMagic;   // 'CcnK'
    VstInt32 byteSize;     // size of the record after this field
    VstInt32 fxMagic;      // 'FBCh': the bank holds one opaque chunk
    VstInt32 version;
    VstInt32 fxID;         // the plug-in's unique ID
    VstInt32 fxVersion;
    VstInt32 numPrograms;
    char future[128];

    union
    {
        struct
        {
            VstInt32 size; // length of the chunk in bytes
            char chunk[1]; // the chunk itself, at byte 160
        } data;
    } content;
};
