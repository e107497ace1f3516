a inf -INFINITY nan(1) 1e+ 1ex
b 0x 0x. in infinx 1.2.3 - . +
c 3.4028236e38 1e-46 7.1e-46 -0
