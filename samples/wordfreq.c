/* wordfreq: counts the words of its input and prints the most frequent ones.
 *
 *   wordfreq [-n count] < text
 *
 * Words are runs of letters, folded to lower case. The table grows by
 * doubling and uses open addressing with linear probing.
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Reads standard input a character at a time, gathers letters into a buffer and hands each
   finished word to count_word, which finds or adds its slot in the shared table. At the end main
   packs that table in place and sorts it, after which it can no longer be probed. */
struct entry {
    char *word;
    unsigned long count;
};

static struct entry *table;
/* Must stay a power of two, since table_size - 1 serves as the mask that turns a hash into a slot. */
static size_t table_size = 1024;
static size_t table_used;

static unsigned long hash_word(const char *word)
{
    unsigned long h = 5381;
    while (*word)
        h = h * 33 + (unsigned char)*word++;
    return h;
}

static void grow(void)
{
    struct entry *old = table;
    size_t old_size = table_size, i;

    table_size *= 2;
    table = calloc(table_size, sizeof *table);
    if (!table) {
        fprintf(stderr, "wordfreq: out of memory\n");
        exit(1);
    }
    for (i = 0; i < old_size; i++) {
        if (old[i].word) {
            /* The wider mask can move a word: hash 1029 starts at slot 5 of 1024 but at slot 1029
               of 2048. */
            size_t j = hash_word(old[i].word) & (table_size - 1);
            while (table[j].word)
                j = (j + 1) & (table_size - 1);
            table[j] = old[i];
        }
    }
    /* Frees only the old array; the word strings now belong to the new one. */
    free(old);
}

static void count_word(const char *word)
{
    size_t j;

    /* Growing at half full (512 of 1024) keeps empty slots, without which a probe for a new word
       would never end. */
    if (table_used * 2 >= table_size)
        grow();
    j = hash_word(word) & (table_size - 1);
    while (table[j].word) {
        if (strcmp(table[j].word, word) == 0) {
            table[j].count++;
            return;
        }
        j = (j + 1) & (table_size - 1);
    }
    table[j].word = strdup(word);
    table[j].count = 1;
    table_used++;
}

static int by_count(const void *a, const void *b)
{
    const struct entry *x = a, *y = b;
    if (x->count != y->count)
        return x->count < y->count ? 1 : -1;
    /* Words in the table are distinct, so ties get a fixed alphabetical order. */
    return strcmp(x->word, y->word);
}

int main(int argc, char **argv)
{
    char word[256];
    size_t length = 0, i, shown = 0, limit = 20;
    int c;

    if (argc == 3 && strcmp(argv[1], "-n") == 0)
        limit = strtoul(argv[2], NULL, 10);
    table = calloc(table_size, sizeof *table);
    if (!table)
        return 1;

    while ((c = getchar()) != EOF) {
        if (isalpha(c)) {
            /* Letters past the 255th are dropped, leaving room for the terminator. */
            if (length < sizeof word - 1)
                word[length++] = (char)tolower(c);
        } else if (length) {
            word[length] = '\0';
            count_word(word);
            length = 0;
        }
    }
    /* Counts a word that runs right up to the end of input. */
    if (length) {
        word[length] = '\0';
        count_word(word);
    }

    /* Pack the used entries to the front and sort them. */
    for (i = 0; i < table_size; i++)
        if (table[i].word)
            table[shown++] = table[i];
    qsort(table, shown, sizeof *table, by_count);
    for (i = 0; i < shown && i < limit; i++)
        printf("%8lu  %s\n", table[i].count, table[i].word);
    return 0;
}
