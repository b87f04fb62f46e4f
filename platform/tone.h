// The PC speaker through the Linux virtual console. Only a program on a
// virtual console may sound it; elsewhere start() says no and the caller
// rings the terminal bell instead.
#pragma once

namespace karvo {

class Speaker {
public:
    // `fd` is the terminal to try (not owned). No speaker unless it is a
    // Linux virtual console.
    explicit Speaker(int fd);
    ~Speaker();  // never leaves the speaker sounding
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    // Sounds `hz` until stop(); false when there is no speaker to sound.
    bool start(unsigned hz);
    void stop();

private:
    int fd_ = -1;  // the virtual console, or -1
    bool sounding_ = false;
};

}  // namespace karvo
