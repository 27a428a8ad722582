// Entry point: main hands its arguments to TarnMain and returns its result.
int TarnMain(int argc, char **argv);

int main(int argc, char **argv) {
    return TarnMain(argc, argv);
}
