# bash completion for tolvu; installed as share/bash-completion/completions/tolvu
# (bash-completion loads it the first time "tolvu" is completed). It needs
# nothing from bash-completion itself, so it can also be sourced on its own.

_tolvu()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local before=${COMP_WORDS[COMP_CWORD-2]}
    local counts="0 1 2 4 8"
    local IFS=$'\n'
    COMPREPLY=()
    command -v nproc >/dev/null 2>&1 && counts+=" $(nproc)"

    # "--threads=N" reaches us as three words, since '=' breaks words.
    if [[ $cur == = && $prev == --threads ]]; then
        cur=
        prev=--threads=
    elif [[ $prev == = && $before == --threads ]]; then
        prev=--threads=
    fi
    case $prev in
        -T | --threads=)
            IFS=' '
            COMPREPLY=($(compgen -W "$counts" -- "$cur"))
            return
            ;;
        -C)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
    esac

    # What the words so far say: an archive named yet, -l, -h or -V given.
    local i word archive= listing= finished=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            -T | -C) ((i++)) ;;
            --threads) [[ ${COMP_WORDS[i+1]} == = ]] && ((i += 2)) ;;
            -l) listing=1 ;;
            -h | --help | -V | --version) finished=1 ;;
            -?*) ;;
            *)
                archive=$word
                break
                ;;
        esac
    done
    if [[ -n $finished || ( -n $listing && -n $archive ) ]]; then
        compopt +o default +o bashdefault 2>/dev/null
        return
    fi

    if [[ $cur == -* && -z $archive ]]; then
        IFS=' '
        COMPREPLY=($(compgen -W "-0 -1 -2 -3 -4 -5 -6 -7 -8 -9 -T --threads= -C -t -l -q -h --help -V --version" -- "$cur"))
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi
    # The archive, the files to compress or the names to extract: left to
    # readline's own file name completion (complete -o default), which
    # handles every character a name may hold.
}

complete -o bashdefault -o default -F _tolvu tolvu
