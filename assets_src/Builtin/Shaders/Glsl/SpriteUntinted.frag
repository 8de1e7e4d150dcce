#version 330 core
// Sprite quads whose colour is opaque white at every corner: the texel as it is, which is what
// multiplying it by that colour gives.
in vec2 v_texcoord;

uniform sampler2D u_texture;

out vec4 fragColor;

void main()
{
    fragColor = texture(u_texture, v_texcoord);
}
