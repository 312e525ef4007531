#pragma once

// The banner handler of the registration data: fetches banner pages and
// images from the media server and chooses the banner file to show. It has
// no behaviour yet.
class CMediaHandler
{
public:
    CMediaHandler() = default;
};
