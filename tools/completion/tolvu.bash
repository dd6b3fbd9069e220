# bash completion for tolvu; installed as share/bash-completion/completions/tolvu
# (bash-completion loads it the first time "tolvu" is completed). It needs
# nothing from bash-completion itself, so it can also be sourced on its own.

_tolvu()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local before=${COMP_WORDS[COMP_CWORD-2]}
    local counts="0 1 2 4 8"
    local options="-0 -1 -2 -3 -4 -5 -6 -7 -8 -9 -T --threads= -C -t --test -l --list --exclude= --null --no-recompress --single-stream --indexed --encrypt --password-file= --password-fd= --no-same-owner --no-xattrs --no-overwrite-dir -f --force -q"
    options+=" -u --update --versions --at="
    options+=" --stdin-name= -O --to-stdout"
    options+=" --plan= --code-segment= --join --list-segments --decode-segment= --join-pieces"
    options+=" -h --help -V --version"
    COMPREPLY=()
    command -v nproc >/dev/null 2>&1 && counts+=" $(nproc)"

    # "--threads=N" reaches us as three words, since '=' breaks words.
    local valued=" --threads --exclude --plan --code-segment --decode-segment --at --version --stdin-name "
    if [[ $cur == = && $valued == *" $prev "* ]]; then
        cur=
        prev+==
    elif [[ $prev == = && $valued == *" $before "* ]]; then
        prev=$before=
    fi

    # What the words so far say: an archive named yet, -h or -V given, "--"
    # met. Options may come after the archive too.
    local i word archive= finished= ended=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -n $ended ]]; then
            [[ -z $archive ]] && archive=$word
            continue
        fi
        case $word in
            --) ended=1 ;;
            --threads | --exclude | --plan | --code-segment | --decode-segment | --at | --stdin-name)
                [[ ${COMP_WORDS[i+1]} == = ]] && ((i++))
                ((i++))
                ;;
            --version)
                # --version=V (the older name of --at=V) takes a value;
                # --version alone prints the program's version.
                if [[ ${COMP_WORDS[i+1]} == = ]]; then
                    ((i += 2))
                else
                    finished=1
                fi
                ;;
            --help) finished=1 ;;
            --*) ;;
            -*[TC]) ((i++)) ;;  # -T or -C last in its word: the value is the next one
            -*[TC]*) ;;         # the rest of the word is the value
            -*[hV]*) finished=1 ;;
            -?*) ;;
            *) [[ -z $archive ]] && archive=$word ;;
        esac
    done

    # Candidates go in by mapfile, one per line of compgen's output: one
    # element each, whatever IFS is (a word split on IFS alone came back as
    # a single "-0<newline>-1..." candidate).
    case $prev in
        -T | -[!-]*T | --threads | --threads=)
            mapfile -t COMPREPLY < <(compgen -W "$counts" -- "$cur")
            return
            ;;
        -C | -[!-]*C)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --plan | --plan=)
            mapfile -t COMPREPLY < <(compgen -W "$counts" -- "$cur")
            return
            ;;
        --code-segment | --code-segment= | --decode-segment | --decode-segment=)
            # A segment number: the archive or plan says how many there are.
            compopt +o default +o bashdefault 2>/dev/null
            return
            ;;
        --exclude | --exclude= | --stdin-name | --stdin-name=)
            # A pattern, or the name to store standard input under: nothing to offer.
            compopt +o default +o bashdefault 2>/dev/null
            return
            ;;
        --at | --at= | --version=)
            # A version: the numbers the archive named holds, as
            # tolvu -l --versions lists them (a date is typed).
            compopt +o default +o bashdefault 2>/dev/null
            if [[ -n $archive && -f $archive ]]; then
                mapfile -t COMPREPLY < <(compgen -W "$(command tolvu -l --versions -- "$archive" 2>/dev/null |
                                                        awk 'NR > 1 { print $1 }')" -- "$cur")
            fi
            return
            ;;
    esac

    if [[ -n $finished ]]; then
        compopt +o default +o bashdefault 2>/dev/null
        return
    fi

    if [[ $cur == -* && -z $ended ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi
    # The archive, the files to compress or the names to extract or list: left to
    # readline's own file name completion (complete -o default), which
    # handles every character a name may hold.
}

complete -o bashdefault -o default -F _tolvu tolvu
