#version 330 core
// Lit geometry: positions and normals go to view space for the lighting.
in vec3 a_position;
in vec3 a_normal;
in vec2 a_texcoord;

// Row-vector matrices sent row by row: GLSL sees their transposes, so matrix * v is v * matrix.
uniform mat4 u_modelView;
uniform mat4 u_projection;
uniform vec2 pos_fix;

out vec3 v_position;
out vec3 v_normal;
out vec2 v_texcoord;

void main()
{
    vec4 viewPosition = u_modelView * vec4(a_position, 1.0);
    v_position = viewPosition.xyz;
    v_normal = mat3(u_modelView) * a_normal;
    v_texcoord = a_texcoord;
    vec4 clip = u_projection * viewPosition;
    gl_Position = vec4(clip.x * pos_fix.x, clip.y * pos_fix.y, clip.z, clip.w);
}
