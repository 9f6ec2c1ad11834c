// A host linked against the installed library: writes a small 24-bit BMP,
// opens a camera on it and checks the frame. Exit status 0 when all is right.
#include <cstdio>
#include <cstring>
#include <vector>

#include <filecamera.h>

namespace {

const int kWidth = 5;   // odd, so the file's rows carry padding the frame must not
const int kHeight = 3;

// The colour of pixel (x, y), y counted from the top, as B, G, R.
void PixelAt(int x, int y, unsigned char bgr[3]) {
    bgr[0] = static_cast<unsigned char>(40 * x);
    bgr[1] = static_cast<unsigned char>(80 * y);
    bgr[2] = static_cast<unsigned char>(200 - 10 * (x + y));
}

void Put(std::vector<unsigned char>& out, unsigned value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

bool WriteBmp(const char* path) {
    const int row = (kWidth * 3 + 3) / 4 * 4;
    std::vector<unsigned char> file;
    file.push_back('B');
    file.push_back('M');
    Put(file, 54 + row * kHeight, 4);
    Put(file, 0, 4);
    Put(file, 54, 4);
    Put(file, 40, 4);
    Put(file, kWidth, 4);
    Put(file, kHeight, 4);  // positive: bottom-up, as most writers do
    Put(file, 1, 2);
    Put(file, 24, 2);
    for (int i = 0; i < 6; ++i) Put(file, 0, 4);
    for (int y = kHeight - 1; y >= 0; --y) {
        for (int x = 0; x < kWidth; ++x) {
            unsigned char bgr[3];
            PixelAt(x, y, bgr);
            file.insert(file.end(), bgr, bgr + 3);
        }
        file.resize(file.size() + (row - kWidth * 3), 0);
    }
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && written;
}

int Fail(const char* what) {
    std::fprintf(stderr, "consumer: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return Fail("usage: consumer PICTURE.bmp (written, then read back)");
    if (!WriteBmp(argv[1])) return Fail("cannot write the picture");

    TCameraAbstract* camera = CreateCamera(argv[1]);
    if (!camera) return Fail("CreateCamera gave null");
    const int width = camera->GetWidth();
    const int height = camera->GetHeight();
    const int size = camera->GetBufferSize();
    std::vector<unsigned char> frame(kWidth * kHeight * 3 + 1, 0xAA);
    const int written = camera->GetImage(frame.data());
    camera->Release();

    std::printf("%d x %d, %d bytes a frame\n", width, height, size);
    if (width != kWidth || height != kHeight || size != kWidth * kHeight * 3)
        return Fail("wrong frame size");
    if (written != size || frame.back() != 0xAA) return Fail("GetImage wrote the wrong amount");
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            unsigned char bgr[3];
            PixelAt(x, y, bgr);
            if (std::memcmp(&frame[(y * kWidth + x) * 3], bgr, 3) != 0) return Fail("wrong pixel");
        }
    return 0;
}
